// Menus on GTK: a GtkMenuBar in the main window, predefined items mapped to their GTK actions
// and AppKit key equivalents to the usual GTK accelerators (Command becomes Control).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <vector>

#include "src/shell/menu.hpp"

namespace vantle::shell::gtk {

class GtkApp;

// One menu part; its widget lives on the main thread.
class GtkMenuPart : public MenuItem, public std::enable_shared_from_this<GtkMenuPart> {
public:
    GtkMenuPart(GtkApp& app, MenuItemKind kind, std::string id, std::string text, bool enabled);
    ~GtkMenuPart() override;

    MenuItemKind kind() const override { return kind_; }
    std::string id() const override { return id_; }
    std::string text() const override { return text_; }
    bool is_enabled() const override;
    Status set_enabled(bool enabled) override;
    std::optional<PredefinedItem> predefined() const override { return predefined_; }
    std::string accelerator() const override;
    Result<std::vector<MenuItemPtr>> items() const override;

    // Main thread.
    GtkWidget* widget() const noexcept { return widget_; }
    void attach_accelerators(GtkAccelGroup* group);

private:
    friend class GtkMenuFactory;
    static void on_activate(GtkMenuItem*, gpointer self);
    void perform();

    GtkApp& app_;
    MenuItemKind kind_;
    std::string id_, text_;
    std::optional<PredefinedItem> predefined_;
    std::optional<AboutMetadata> about_;
    guint key_ = 0;
    GdkModifierType mods_ = GdkModifierType(0);
    std::vector<std::shared_ptr<GtkMenuPart>> children_;
    GtkWidget* widget_ = nullptr;
};

class GtkMenuBarModel : public Menu {
public:
    explicit GtkMenuBarModel(std::vector<std::shared_ptr<GtkMenuPart>> items) : items_(std::move(items)) {}
    Result<std::vector<MenuItemPtr>> items() const override;
    // Main thread: a menu bar widget holding the parts, with their accelerators in `group`.
    GtkWidget* realise(GtkAccelGroup* group);

private:
    std::vector<std::shared_ptr<GtkMenuPart>> items_;
};

class GtkMenuFactory : public MenuFactory {
public:
    explicit GtkMenuFactory(GtkApp& app) : app_(app) {}
    Result<MenuItemPtr> custom_item(std::string id, std::string text, bool enabled) override;
    Result<MenuItemPtr> predefined_item(PredefinedItem which, std::optional<std::string> text,
                                        std::optional<AboutMetadata> about) override;
    Result<MenuItemPtr> separator() override;
    Result<MenuItemPtr> submenu(std::string text, bool enabled, std::vector<MenuItemPtr> items) override;
    Result<MenuPtr> menu(std::vector<MenuItemPtr> items) override;

private:
    GtkApp& app_;
};

}  // namespace vantle::shell::gtk
