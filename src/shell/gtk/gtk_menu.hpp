// Menus on GTK: a GtkMenuBar in the main window, predefined items mapped to their GTK actions
// and the page's key combinations to GTK accelerators (Command becomes Control). These are the
// menu primitives of the page's menu commands; the commands themselves live in src/shell/commands.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <vector>

#include "src/shell/commands/menu_primitives.hpp"
#include "src/shell/gtk/gobject_ptr.hpp"
#include "src/shell/menu.hpp"
#include "src/shell/shell.hpp"

namespace vantle::shell::gtk {

class GtkApp;

// One menu part; its widget lives on the main thread.
class GtkMenuPart : public commands::MenuPart, public std::enable_shared_from_this<GtkMenuPart> {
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
    GtkWidget* widget() const noexcept { return widget_.get(); }
    void attach_accelerators(GtkAccelGroup* group);
    void set_text(const std::string& text) override;
    bool is_checked() const override;
    void set_checked(bool checked) override;
    bool set_accelerator(const std::optional<commands::Accelerator>& accelerator) override;
    void set_icon(const config::Picture* icon) override;
    void set_on_chosen(std::function<void(const std::string& id)> chosen) override { chosen_ = std::move(chosen); }
    std::vector<commands::MenuPartPtr> children() const override;
    bool insert(std::size_t position, commands::MenuPartPtr part) override;
    commands::MenuPartPtr remove_at(std::size_t position) override;

private:
    friend class GtkMenuFactory;
    static void on_activate(GtkMenuItem*, gpointer self);
    void perform();
    void bind_key(guint key, GdkModifierType mods);

    GtkApp& app_;
    MenuItemKind kind_;
    std::string id_, text_;
    std::optional<PredefinedItem> predefined_;
    std::optional<AboutMetadata> about_;
    guint key_ = 0;
    GdkModifierType mods_ = GdkModifierType(0);
    std::vector<std::shared_ptr<GtkMenuPart>> children_;
    GPtr<GtkWidget> widget_;
    GPtr<GtkWidget> label_;
    GPtr<GtkWidget> image_;
    GPtr<GtkAccelGroup> group_;
    gulong activate_handler_ = 0;
    std::function<void(const std::string&)> chosen_;
};

class GtkMenuBarModel : public commands::MenuBar {
public:
    GtkMenuBarModel(GtkApp& app, std::vector<std::shared_ptr<GtkMenuPart>> items) : app_(app), items_(std::move(items)) {}
    ~GtkMenuBarModel() override;
    Result<std::vector<MenuItemPtr>> items() const override;
    // Main thread: a menu bar widget holding the parts, with their accelerators in `group`.
    GtkWidget* realise(GtkAccelGroup* group);
    // Main thread: shows the parts as a pop-up menu at the pointer (they leave the menu bar
    // meanwhile).
    void pop_up();
    // Main thread; a shown menu bar is realised again by the caller.
    std::vector<commands::MenuPartPtr> parts() const override;
    bool insert(std::size_t position, commands::MenuPartPtr part) override;
    commands::MenuPartPtr remove_at(std::size_t position) override;

private:
    GtkApp& app_;
    std::vector<std::shared_ptr<GtkMenuPart>> items_;
    GPtr<GtkWidget> popup_;  // the last pop-up shown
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

// The primitives of the page's menu commands on GTK (main thread inside run()).
class GtkMenuPrimitives : public commands::MenuPrimitives {
public:
    GtkMenuPrimitives(GtkApp& app, GtkMenuFactory& factory) : app_(app), factory_(factory) {}
    void run(const std::function<void()>& body) override;
    commands::MenuPartPtr item(MenuItemKind kind, std::string id, std::string text, bool enabled) override;
    Result<commands::MenuPartPtr> submenu(std::string text, bool enabled, std::vector<commands::MenuPartPtr> items) override;
    commands::MenuPartPtr predefined(PredefinedItem which, std::optional<std::string> text,
                                     std::optional<AboutMetadata> about) override;
    commands::MenuPartPtr separator() override;
    commands::MenuBarPtr menu(std::vector<commands::MenuPartPtr> items) override;
    void popup(const commands::MenuBarPtr& menu) override;
    void popup_submenu(const commands::MenuPartPtr& submenu) override;
    Result<commands::MenuBarPtr> install(const commands::MenuBarPtr& menu) override;
    commands::MenuBarPtr installed() override;

private:
    GtkApp& app_;
    GtkMenuFactory& factory_;
};

}  // namespace vantle::shell::gtk
