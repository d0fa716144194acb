#include "src/shell/gtk/gtk_menu.hpp"

#include "src/shell/gtk/gtk_app.hpp"

namespace vantle::shell::gtk {
namespace {

struct Standard {
    const char* text;
    guint key;
    GdkModifierType mods;
};

Standard standard(PredefinedItem which) {
    const auto ctrl = GDK_CONTROL_MASK;
    switch (which) {
        case PredefinedItem::About: return {"About", 0, GdkModifierType(0)};
        case PredefinedItem::Hide: return {"Hide", GDK_KEY_h, ctrl};
        case PredefinedItem::HideOthers: return {"Hide Others", GDK_KEY_h, GdkModifierType(ctrl | GDK_MOD1_MASK)};
        case PredefinedItem::ShowAll: return {"Show All", 0, GdkModifierType(0)};
        case PredefinedItem::Quit: return {"Quit", GDK_KEY_q, ctrl};
        case PredefinedItem::CloseWindow: return {"Close Window", GDK_KEY_w, ctrl};
        case PredefinedItem::Undo: return {"Undo", GDK_KEY_z, ctrl};
        case PredefinedItem::Redo: return {"Redo", GDK_KEY_z, GdkModifierType(ctrl | GDK_SHIFT_MASK)};
        case PredefinedItem::Cut: return {"Cut", GDK_KEY_x, ctrl};
        case PredefinedItem::Copy: return {"Copy", GDK_KEY_c, ctrl};
        case PredefinedItem::Paste: return {"Paste", GDK_KEY_v, ctrl};
        case PredefinedItem::SelectAll: return {"Select All", GDK_KEY_a, ctrl};
        // Control-Command-F on the Mac; full screen is F11 on GTK desktops
        case PredefinedItem::Fullscreen: return {"Toggle Full Screen", GDK_KEY_F11, GdkModifierType(0)};
        case PredefinedItem::Minimize: return {"Minimize", GDK_KEY_m, ctrl};
        case PredefinedItem::Maximize: return {"Zoom", 0, GdkModifierType(0)};
        case PredefinedItem::BringAllToFront: return {"Bring All to Front", 0, GdkModifierType(0)};
    }
    return {"", 0, GdkModifierType(0)};
}

std::vector<std::shared_ptr<GtkMenuPart>> own_parts(const std::vector<MenuItemPtr>& items, std::string* error) {
    std::vector<std::shared_ptr<GtkMenuPart>> parts;
    for (const auto& item : items) {
        auto part = std::dynamic_pointer_cast<GtkMenuPart>(item);
        if (!part) {
            *error = "a menu part of another backend";
            return {};
        }
        parts.push_back(std::move(part));
    }
    return parts;
}

}  // namespace

GtkMenuPart::GtkMenuPart(GtkApp& app, MenuItemKind kind, std::string id, std::string text, bool enabled)
    : app_(app), kind_(kind), id_(std::move(id)), text_(std::move(text)) {
    widget_ = kind == MenuItemKind::Separator ? gtk_separator_menu_item_new()
                                              : gtk_menu_item_new_with_label(text_.c_str());
    g_object_ref_sink(widget_);
    gtk_widget_set_sensitive(widget_, enabled);
    if (kind != MenuItemKind::Separator && kind != MenuItemKind::Submenu)
        g_signal_connect(widget_, "activate", G_CALLBACK(&GtkMenuPart::on_activate), this);
}

GtkMenuPart::~GtkMenuPart() {
    GtkWidget* w = widget_;
    if (app_.main_thread().is_current()) g_object_unref(w);
    else app_.main_thread().post([w] { g_object_unref(w); });
}

bool GtkMenuPart::is_enabled() const {
    return app_.main_thread().invoke([this] { return bool(gtk_widget_get_sensitive(widget_)); });
}

Status GtkMenuPart::set_enabled(bool enabled) {
    return app_.main_thread().invoke([this, enabled] {
        gtk_widget_set_sensitive(widget_, enabled);
        return Status{};
    });
}

std::string GtkMenuPart::accelerator() const {
    if (!key_) return {};
    GCharPtr label(gtk_accelerator_get_label(key_, mods_));
    return label.get();
}

Result<std::vector<MenuItemPtr>> GtkMenuPart::items() const {
    return std::vector<MenuItemPtr>(children_.begin(), children_.end());
}

void GtkMenuPart::attach_accelerators(GtkAccelGroup* group) {
    if (key_) gtk_widget_add_accelerator(widget_, "activate", group, key_, mods_, GTK_ACCEL_VISIBLE);
    for (auto& child : children_) child->attach_accelerators(group);
}

void GtkMenuPart::on_activate(GtkMenuItem*, gpointer p) { static_cast<GtkMenuPart*>(p)->perform(); }

void GtkMenuPart::perform() {
    if (kind_ == MenuItemKind::Custom) {
        app_.menu_chosen(id_);
        return;
    }
    if (predefined_) app_.perform(*predefined_, about_);
}

Result<std::vector<MenuItemPtr>> GtkMenuBarModel::items() const {
    return std::vector<MenuItemPtr>(items_.begin(), items_.end());
}

GtkWidget* GtkMenuBarModel::realise(GtkAccelGroup* group) {
    GtkWidget* bar = gtk_menu_bar_new();
    for (auto& item : items_) {
        GtkWidget* parent = gtk_widget_get_parent(item->widget());
        if (parent) gtk_container_remove(GTK_CONTAINER(parent), item->widget());
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), item->widget());
        item->attach_accelerators(group);
    }
    return bar;
}

Result<MenuItemPtr> GtkMenuFactory::custom_item(std::string id, std::string text, bool enabled) {
    return app_.main_thread().invoke([&]() -> Result<MenuItemPtr> {
        return MenuItemPtr(std::make_shared<GtkMenuPart>(app_, MenuItemKind::Custom, std::move(id), std::move(text), enabled));
    });
}

Result<MenuItemPtr> GtkMenuFactory::predefined_item(PredefinedItem which, std::optional<std::string> text,
                                                    std::optional<AboutMetadata> about) {
    return app_.main_thread().invoke([&]() -> Result<MenuItemPtr> {
        Standard s = standard(which);
        auto part = std::make_shared<GtkMenuPart>(app_, MenuItemKind::Predefined, "", text.value_or(s.text), true);
        part->predefined_ = which;
        part->about_ = std::move(about);
        part->key_ = s.key;
        part->mods_ = s.mods;
        return MenuItemPtr(part);
    });
}

Result<MenuItemPtr> GtkMenuFactory::separator() {
    return app_.main_thread().invoke([&]() -> Result<MenuItemPtr> {
        return MenuItemPtr(std::make_shared<GtkMenuPart>(app_, MenuItemKind::Separator, "", "", true));
    });
}

Result<MenuItemPtr> GtkMenuFactory::submenu(std::string text, bool enabled, std::vector<MenuItemPtr> items) {
    return app_.main_thread().invoke([&]() -> Result<MenuItemPtr> {
        std::string error;
        auto children = own_parts(items, &error);
        if (!error.empty()) return Error{error};
        auto part = std::make_shared<GtkMenuPart>(app_, MenuItemKind::Submenu, "", std::move(text), enabled);
        GtkWidget* menu = gtk_menu_new();
        for (auto& child : children) gtk_menu_shell_append(GTK_MENU_SHELL(menu), child->widget());
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(part->widget()), menu);
        part->children_ = std::move(children);
        return MenuItemPtr(part);
    });
}

Result<MenuPtr> GtkMenuFactory::menu(std::vector<MenuItemPtr> items) {
    std::string error;
    auto parts = own_parts(items, &error);
    if (!error.empty()) return Error{error};
    return MenuPtr(std::make_shared<GtkMenuBarModel>(std::move(parts)));
}

}  // namespace vantle::shell::gtk
