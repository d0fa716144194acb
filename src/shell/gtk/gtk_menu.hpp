// Menus on GTK: a GtkMenuBar in the main window, predefined items mapped to their GTK actions
// and AppKit key equivalents to the usual GTK accelerators (Command becomes Control).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <vector>

#include "src/shell/menu.hpp"
#include "src/shell/shell.hpp"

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

    // For parts the page makes (main thread): chosen ids go to the page's channel instead of
    // the application's menu handler.
    void set_channel(Channel channel) { channel_ = std::move(channel); }
    void set_text(const std::string& text);
    bool is_checked() const;
    void set_checked(bool checked);
    // "CmdOrCtrl+Shift+N" and the like; false when the text names no key.
    bool set_accelerator(const std::string& text);
    void set_icon(GdkPixbuf* icon);
    // Submenus: change the entries; false for a position past the end.
    bool insert(std::size_t position, std::shared_ptr<GtkMenuPart> part);
    bool remove(const GtkMenuPart* part);
    std::shared_ptr<GtkMenuPart> remove_at(std::size_t position);
    std::vector<std::shared_ptr<GtkMenuPart>> children() const { return children_; }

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
    GtkWidget* label_ = nullptr;
    GtkWidget* image_ = nullptr;
    GtkAccelGroup* group_ = nullptr;
    std::optional<Channel> channel_;
};

class GtkMenuBarModel : public Menu {
public:
    explicit GtkMenuBarModel(std::vector<std::shared_ptr<GtkMenuPart>> items) : items_(std::move(items)) {}
    Result<std::vector<MenuItemPtr>> items() const override;
    // Main thread: a menu bar widget holding the parts, with their accelerators in `group`.
    GtkWidget* realise(GtkAccelGroup* group);
    // Main thread: a pop-up menu holding the parts (they leave the menu bar meanwhile).
    GtkWidget* realise_popup();
    // Main thread; a shown menu bar is realised again by the caller.
    bool insert(std::size_t position, std::shared_ptr<GtkMenuPart> part);
    bool remove(const GtkMenuPart* part);
    std::shared_ptr<GtkMenuPart> remove_at(std::size_t position);
    std::vector<std::shared_ptr<GtkMenuPart>> parts() const { return items_; }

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
    // Main thread: a check item, or an item with a picture beside its text.
    std::shared_ptr<GtkMenuPart> check_item(std::string id, std::string text, bool enabled, bool checked);
    std::shared_ptr<GtkMenuPart> icon_item(std::string id, std::string text, bool enabled, GdkPixbuf* icon);

private:
    GtkApp& app_;
};

}  // namespace vantle::shell::gtk
