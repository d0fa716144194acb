#include "src/shell/gtk/gtk_menu.hpp"

#include "src/shell/gtk/c_entry.hpp"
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
    if (kind == MenuItemKind::Separator) {
        widget_ = gtk_separator_menu_item_new();
    } else {
        widget_ = kind == MenuItemKind::Check ? gtk_check_menu_item_new() : gtk_menu_item_new();
        label_ = gtk_accel_label_new(text_.c_str());
        gtk_label_set_xalign(GTK_LABEL(label_), 0.0f);
        gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label_), widget_);
        if (kind == MenuItemKind::Icon) {
            // A picture beside the text; other items hold their label alone, as GTK's own do.
            GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
            image_ = gtk_image_new();
            gtk_box_pack_start(GTK_BOX(box), image_, FALSE, FALSE, 0);
            gtk_box_pack_start(GTK_BOX(box), label_, TRUE, TRUE, 0);
            gtk_container_add(GTK_CONTAINER(widget_), box);
        } else {
            gtk_container_add(GTK_CONTAINER(widget_), label_);
        }
    }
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
    if (group_ == group) return;
    if (group_ && key_) gtk_widget_remove_accelerator(widget_, group_, key_, mods_);
    group_ = group;
    if (key_) gtk_widget_add_accelerator(widget_, "activate", group, key_, mods_, GTK_ACCEL_VISIBLE);
    for (auto& child : children_) child->attach_accelerators(group);
}

void GtkMenuPart::set_text(const std::string& text) {
    text_ = text;
    if (label_) gtk_label_set_text(GTK_LABEL(label_), text.c_str());
}

bool GtkMenuPart::is_checked() const {
    return kind_ == MenuItemKind::Check && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget_));
}

void GtkMenuPart::set_checked(bool checked) {
    if (kind_ == MenuItemKind::Check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget_), checked);
}

bool GtkMenuPart::set_accelerator(const std::string& text) {
    // "CmdOrCtrl+Shift+N": Command and Control both become Control on this platform.
    std::string gtk_form;
    std::string rest = text;
    guint key = 0;
    GdkModifierType mods = GdkModifierType(0);
    if (!text.empty()) {
        std::size_t start = 0;
        std::vector<std::string> parts;
        while (start <= rest.size()) {
            std::size_t plus = rest.find('+', start);
            if (plus == start && plus + 1 == rest.size()) {  // a trailing "+" key
                parts.push_back("+");
                break;
            }
            parts.push_back(rest.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
            if (plus == std::string::npos) break;
            start = plus + 1;
        }
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            std::string m = parts[i];
            for (auto& c : m) c = char(g_ascii_tolower(c));
            if (m == "cmdorctrl" || m == "commandorcontrol" || m == "cmd" || m == "command" || m == "ctrl" || m == "control")
                gtk_form += "<Control>";
            else if (m == "shift") gtk_form += "<Shift>";
            else if (m == "alt" || m == "option") gtk_form += "<Alt>";
            else if (m == "super" || m == "meta") gtk_form += "<Super>";
            else return false;
        }
        std::string k = parts.back();
        gtk_form += k.size() == 1 ? std::string(1, char(g_ascii_tolower(k[0]))) : k;
        gtk_accelerator_parse(gtk_form.c_str(), &key, &mods);
        if (!key) return false;
    }
    GtkAccelGroup* group = group_;
    if (group && key_) gtk_widget_remove_accelerator(widget_, group, key_, mods_);
    key_ = key;
    mods_ = mods;
    if (group && key_) gtk_widget_add_accelerator(widget_, "activate", group, key_, mods_, GTK_ACCEL_VISIBLE);
    return true;
}

void GtkMenuPart::set_icon(GdkPixbuf* icon) {
    if (image_) gtk_image_set_from_pixbuf(GTK_IMAGE(image_), icon);
}

bool GtkMenuPart::insert(std::size_t position, std::shared_ptr<GtkMenuPart> part) {
    if (kind_ != MenuItemKind::Submenu || position > children_.size()) return false;
    GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget_));
    if (GtkWidget* parent = gtk_widget_get_parent(part->widget())) gtk_container_remove(GTK_CONTAINER(parent), part->widget());
    gtk_menu_shell_insert(GTK_MENU_SHELL(menu), part->widget(), gint(position));
    gtk_widget_show_all(part->widget());
    if (group_) part->attach_accelerators(group_);
    children_.insert(children_.begin() + std::ptrdiff_t(position), std::move(part));
    return true;
}

bool GtkMenuPart::remove(const GtkMenuPart* part) {
    for (std::size_t i = 0; i < children_.size(); ++i)
        if (children_[i].get() == part) return bool(remove_at(i));
    return false;
}

std::shared_ptr<GtkMenuPart> GtkMenuPart::remove_at(std::size_t position) {
    if (position >= children_.size()) return nullptr;
    auto part = children_[position];
    GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget_));
    if (gtk_widget_get_parent(part->widget()) == menu) gtk_container_remove(GTK_CONTAINER(menu), part->widget());
    children_.erase(children_.begin() + std::ptrdiff_t(position));
    return part;
}

void GtkMenuPart::on_activate(GtkMenuItem*, gpointer p) {
    guarded("a menu choice", [&] { static_cast<GtkMenuPart*>(p)->perform(); });
}

void GtkMenuPart::perform() {
    if (channel_ && (kind_ == MenuItemKind::Custom || kind_ == MenuItemKind::Check || kind_ == MenuItemKind::Icon)) {
        (void)channel_->send(id_);
        return;
    }
    if (kind_ == MenuItemKind::Custom || kind_ == MenuItemKind::Check || kind_ == MenuItemKind::Icon) {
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

GtkWidget* GtkMenuBarModel::realise_popup() {
    GtkWidget* menu = gtk_menu_new();
    for (auto& item : items_) {
        if (GtkWidget* parent = gtk_widget_get_parent(item->widget())) gtk_container_remove(GTK_CONTAINER(parent), item->widget());
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item->widget());
    }
    gtk_widget_show_all(menu);
    return menu;
}

bool GtkMenuBarModel::insert(std::size_t position, std::shared_ptr<GtkMenuPart> part) {
    if (position > items_.size()) return false;
    items_.insert(items_.begin() + std::ptrdiff_t(position), std::move(part));
    return true;
}

bool GtkMenuBarModel::remove(const GtkMenuPart* part) {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == part) return bool(remove_at(i));
    return false;
}

std::shared_ptr<GtkMenuPart> GtkMenuBarModel::remove_at(std::size_t position) {
    if (position >= items_.size()) return nullptr;
    auto part = items_[position];
    if (GtkWidget* parent = gtk_widget_get_parent(part->widget())) gtk_container_remove(GTK_CONTAINER(parent), part->widget());
    items_.erase(items_.begin() + std::ptrdiff_t(position));
    return part;
}

std::shared_ptr<GtkMenuPart> GtkMenuFactory::check_item(std::string id, std::string text, bool enabled, bool checked) {
    auto part = std::make_shared<GtkMenuPart>(app_, MenuItemKind::Check, std::move(id), std::move(text), enabled);
    part->set_checked(checked);
    return part;
}

std::shared_ptr<GtkMenuPart> GtkMenuFactory::icon_item(std::string id, std::string text, bool enabled, GdkPixbuf* icon) {
    auto part = std::make_shared<GtkMenuPart>(app_, MenuItemKind::Icon, std::move(id), std::move(text), enabled);
    if (icon) part->set_icon(icon);
    return part;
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
