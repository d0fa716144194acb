/*
 * Builds the program's menus from GTK menu items and routes their choices back to the app.
 * GtkMenuPart wraps one item widget (plain, check, icon, separator or submenu) with its label,
 * optional picture, shortcut and the accelerator group it is bound to. A part with a submenu keeps
 * its children in the same order as its GTK menu, and binding a group to it binds every descendant
 * too. GtkMenuBarModel keeps only the list of top-level parts and moves their widgets into a fresh
 * menu bar or pop-up on request, since a GTK widget has a single parent. GtkMenuFactory builds
 * widgets through the app's main thread, and GtkMenuPrimitives reuse it and install menus through
 * the app.
 */
#include "src/shell/gtk/gtk_menu.hpp"

#include "src/shell/gtk/c_entry.hpp"
#include "src/shell/gtk/gtk_app.hpp"

namespace vantle::shell::gtk {
namespace {

// Default label and shortcut of a predefined item; a key of 0 means no shortcut.
struct Standard {
    const char* text;
    guint key;
    GdkModifierType mods;
};

// Redo, for instance, gets GDK_KEY_z with Control and Shift, shown as Ctrl+Shift+Z once bound.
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
    // Reached only for a value outside the listed cases: an empty label and no shortcut.
    return {"", 0, GdkModifierType(0)};
}

// An item that is not a GtkMenuPart fails the whole call: error is set and the result is empty.
// Callers must test error, since an empty input also gives an empty result.
template <class Item>
std::vector<std::shared_ptr<GtkMenuPart>> own_parts(const std::vector<std::shared_ptr<Item>>& items, std::string* error) {
    std::vector<std::shared_ptr<GtkMenuPart>> parts;
    for (const auto& item : items) {
        auto part = std::dynamic_pointer_cast<GtkMenuPart>(item);
        if (!part) {
            *error = commands::kPartOfAnotherBackend;
            return {};
        }
        parts.push_back(std::move(part));
    }
    return parts;
}

// Takes a widget out of whatever holds it.
void unparent(GtkWidget* widget) {
    // The part's widget_ holds its own sunk reference, so leaving the container does not destroy
    // the widget.
    if (GtkWidget* parent = gtk_widget_get_parent(widget)) gtk_container_remove(GTK_CONTAINER(parent), widget);
}

}  // namespace

// A part not of Check or Icon kind gets a plain menu item holding only a label, and that includes
// Submenu and Predefined.
GtkMenuPart::GtkMenuPart(GtkApp& app, MenuItemKind kind, std::string id, std::string text, bool enabled)
    : app_(app), kind_(kind), id_(std::move(id)), text_(std::move(text)) {
    if (kind == MenuItemKind::Separator) {
        // g_object_ref_sink makes widget_ own the widget, so it survives being moved between menu
        // bars and pop-ups.
        widget_ = adopt(GTK_WIDGET(g_object_ref_sink(gtk_separator_menu_item_new())));
    } else {
        GtkWidget* item = kind == MenuItemKind::Check ? gtk_check_menu_item_new() : gtk_menu_item_new();
        widget_ = adopt(GTK_WIDGET(g_object_ref_sink(item)));
        // An accel label shows the bound shortcut beside the text; linking it to widget_ below
        // makes it show the accelerators added to that widget.
        label_ = retain(gtk_accel_label_new(text_.c_str()));
        gtk_label_set_xalign(GTK_LABEL(label_.get()), 0.0f);
        gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label_.get()), widget_.get());
        // The image does not expand and the label fills the rest, 6 pixels apart.
        if (kind == MenuItemKind::Icon) {
            // A picture beside the text; other items hold their label alone, as GTK's own do.
            GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
            image_ = retain(gtk_image_new());
            gtk_box_pack_start(GTK_BOX(box), image_.get(), FALSE, FALSE, 0);
            gtk_box_pack_start(GTK_BOX(box), label_.get(), TRUE, TRUE, 0);
            gtk_container_add(GTK_CONTAINER(widget_.get()), box);
        } else {
            gtk_container_add(GTK_CONTAINER(widget_.get()), label_.get());
        }
    }
    gtk_widget_set_sensitive(widget_.get(), enabled);
    // Only items that can be chosen listen for activate; the handler id lets the destructor
    // disconnect it.
    if (kind != MenuItemKind::Separator && kind != MenuItemKind::Submenu)
        activate_handler_ = g_signal_connect(widget_.get(), "activate", G_CALLBACK(&GtkMenuPart::on_activate), this);
}

GtkMenuPart::~GtkMenuPart() {
    // The widget may outlive this part inside a menu shell: it must not call back into it.
    // (A destroyed widget has let go of its handlers already.)
    if (activate_handler_ && g_signal_handler_is_connected(widget_.get(), activate_handler_))
        g_signal_handler_disconnect(widget_.get(), activate_handler_);
    // The GTK references are moved out and handed to release_on_main with the app's main thread
    // instead of being dropped here with the part.
    release_on_main(app_.main_thread(), std::move(group_), std::move(image_), std::move(label_), std::move(widget_));
}

bool GtkMenuPart::is_enabled() const {
    // invoke returns the lambda's result, so the sensitivity is read on the main thread.
    return app_.main_thread().invoke([this] { return bool(gtk_widget_get_sensitive(widget_.get())); });
}

Status GtkMenuPart::set_enabled(bool enabled) {
    return app_.main_thread().invoke([this, enabled] {
        gtk_widget_set_sensitive(widget_.get(), enabled);
        return Status{};
    });
}

// Gives GTK's display form of the bound key, empty when none is bound; the string is copied before
// GCharPtr frees it.
std::string GtkMenuPart::accelerator() const {
    if (!key_) return {};
    GCharPtr label(gtk_accelerator_get_label(key_, mods_));
    return label.get();
}

// Empty for every part that is not a submenu, since only submenus get children.
Result<std::vector<MenuItemPtr>> GtkMenuPart::items() const {
    return std::vector<MenuItemPtr>(children_.begin(), children_.end());
}

std::vector<commands::MenuPartPtr> GtkMenuPart::children() const {
    return std::vector<commands::MenuPartPtr>(children_.begin(), children_.end());
}

// Returns at once when already bound to this group, so repeated calls add no duplicates; otherwise
// the key leaves the old group before joining the new one, and every descendant follows.
void GtkMenuPart::attach_accelerators(GtkAccelGroup* group) {
    if (group_.get() == group) return;
    if (group_ && key_) gtk_widget_remove_accelerator(widget_.get(), group_.get(), key_, mods_);
    group_ = retain(group);
    if (key_) gtk_widget_add_accelerator(widget_.get(), "activate", group, key_, mods_, GTK_ACCEL_VISIBLE);
    for (auto& child : children_) child->attach_accelerators(group);
}

// Separators have no label, so only text_ changes for them.
void GtkMenuPart::set_text(const std::string& text) {
    text_ = text;
    if (label_) gtk_label_set_text(GTK_LABEL(label_.get()), text.c_str());
}

bool GtkMenuPart::is_checked() const {
    // Always false for a part that is not a Check item; set_checked likewise ignores other kinds.
    return kind_ == MenuItemKind::Check && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget_.get()));
}

void GtkMenuPart::set_checked(bool checked) {
    if (kind_ == MenuItemKind::Check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget_.get()), checked);
}

// With control and shift set and key "z", the form is "<Control><Shift>z", which parses to
// GDK_KEY_z with Control and Shift. An empty optional binds key 0, which clears the shortcut.
bool GtkMenuPart::set_accelerator(const std::optional<commands::Accelerator>& accelerator) {
    guint key = 0;
    GdkModifierType mods = GdkModifierType(0);
    if (accelerator) {
        // Command and Control both become Control on this platform.
        std::string form = std::string(accelerator->control ? "<Control>" : "") + (accelerator->shift ? "<Shift>" : "") +
                           (accelerator->alt ? "<Alt>" : "") + (accelerator->super ? "<Super>" : "") + accelerator->key;
        gtk_accelerator_parse(form.c_str(), &key, &mods);
        // An unparseable form leaves key at 0: the old shortcut stays and false is returned.
        if (!key) return false;
    }
    bind_key(key, mods);
    return true;
}

// A part not yet in a group only remembers the key; attach_accelerators adds it to the group
// later.
void GtkMenuPart::bind_key(guint key, GdkModifierType mods) {
    if (group_ && key_) gtk_widget_remove_accelerator(widget_.get(), group_.get(), key_, mods_);
    key_ = key;
    mods_ = mods;
    if (group_ && key_) gtk_widget_add_accelerator(widget_.get(), "activate", group_.get(), key_, mods_, GTK_ACCEL_VISIBLE);
}

// Only Icon parts have an image, so the call does nothing on other kinds; a null icon clears the
// picture.
void GtkMenuPart::set_icon(const config::Picture* icon) {
    if (!image_) return;
    if (!icon) {
        gtk_image_set_from_pixbuf(GTK_IMAGE(image_.get()), nullptr);
        return;
    }
    // GtkImage takes its own reference to the pixbuf, so GPtr can drop this one.
    GPtr<GdkPixbuf> pixbuf(pixbuf_of(OwnedPicture::copy_of(*icon)));
    gtk_image_set_from_pixbuf(GTK_IMAGE(image_.get()), pixbuf.get());
}

bool GtkMenuPart::insert(std::size_t position, commands::MenuPartPtr given) {
    auto part = std::dynamic_pointer_cast<GtkMenuPart>(given);
    // Fails for a part from another backend, for a target that is not a submenu, or for a position
    // past the end; a position equal to the count appends.
    if (!part || kind_ != MenuItemKind::Submenu || position > children_.size()) return false;
    GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget_.get()));
    unparent(part->widget());
    gtk_menu_shell_insert(GTK_MENU_SHELL(menu), part->widget(), gint(position));
    // New item widgets are hidden until shown, and a hidden item would not appear in the menu.
    gtk_widget_show_all(part->widget());
    // Without a group yet, the child's keys are bound later, when the bar is realised.
    if (group_) part->attach_accelerators(group_.get());
    // children_ follows the GTK menu's order, so positions given later mean the same item in both.
    children_.insert(children_.begin() + std::ptrdiff_t(position), std::move(part));
    return true;
}

commands::MenuPartPtr GtkMenuPart::remove_at(std::size_t position) {
    if (position >= children_.size()) return nullptr;
    auto part = children_[position];
    GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget_.get()));
    // The widget leaves the submenu only if it is still there. The part is returned so the caller
    // keeps it alive.
    if (gtk_widget_get_parent(part->widget()) == menu) gtk_container_remove(GTK_CONTAINER(menu), part->widget());
    children_.erase(children_.begin() + std::ptrdiff_t(position));
    return part;
}

void GtkMenuPart::on_activate(GtkMenuItem*, gpointer p) {
    guarded("a menu choice", [&] { static_cast<GtkMenuPart*>(p)->perform(); });
}

void GtkMenuPart::perform() {
    // Custom, Check and Icon items report their id: to the set_on_chosen callback when one is set,
    // else to the app. Predefined parts run their app action with any about metadata.
    const bool chosen_item = kind_ == MenuItemKind::Custom || kind_ == MenuItemKind::Check || kind_ == MenuItemKind::Icon;
    if (chosen_item && chosen_) chosen_(id_);
    else if (chosen_item) app_.menu_chosen(id_);
    else if (predefined_) app_.perform(*predefined_, about_);
}

GtkMenuBarModel::~GtkMenuBarModel() {
    // Nothing to do unless a pop-up has been shown.
    if (!popup_) return;
    // The parts outlive the pop-up: they leave it before it goes.
    auto popup = std::make_shared<GPtr<GtkWidget>>(std::move(popup_));
    // The copied list keeps the parts alive until drop runs on the main thread.
    auto items = items_;
    auto drop = [popup, items] {
        for (auto& item : items)
            if (gtk_widget_get_parent(item->widget()) == popup->get()) unparent(item->widget());
        gtk_widget_destroy(popup->get());
    };
    if (app_.main_thread().is_current()) drop();
    else app_.main_thread().post(drop);
}

Result<std::vector<MenuItemPtr>> GtkMenuBarModel::items() const {
    return std::vector<MenuItemPtr>(items_.begin(), items_.end());
}

std::vector<commands::MenuPartPtr> GtkMenuBarModel::parts() const {
    return std::vector<commands::MenuPartPtr>(items_.begin(), items_.end());
}

// Each call makes a new bar and moves every part's widget into it, out of any earlier bar or
// pop-up. The caller takes the new widget.
GtkWidget* GtkMenuBarModel::realise(GtkAccelGroup* group) {
    GtkWidget* bar = gtk_menu_bar_new();
    for (auto& item : items_) {
        unparent(item->widget());
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), item->widget());
        item->attach_accelerators(group);
    }
    return bar;
}

// Unlike realise, this binds no accelerators; the parts keep any group they already have.
void GtkMenuBarModel::pop_up() {
    GtkWidget* menu = gtk_menu_new();
    for (auto& item : items_) {
        unparent(item->widget());
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item->widget());
    }
    if (popup_) gtk_widget_destroy(popup_.get());  // empty now: its parts moved above
    popup_ = adopt(GTK_WIDGET(g_object_ref_sink(menu)));
    gtk_widget_show_all(menu);
    // A null trigger event lets GTK use the event being handled now.
    gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
}

// Only the list changes; widgets move when realise or pop_up next runs.
bool GtkMenuBarModel::insert(std::size_t position, commands::MenuPartPtr given) {
    auto part = std::dynamic_pointer_cast<GtkMenuPart>(given);
    if (!part || position > items_.size()) return false;
    items_.insert(items_.begin() + std::ptrdiff_t(position), std::move(part));
    return true;
}

commands::MenuPartPtr GtkMenuBarModel::remove_at(std::size_t position) {
    if (position >= items_.size()) return nullptr;
    auto part = items_[position];
    // Takes the widget out of whichever bar or pop-up holds it now.
    unparent(part->widget());
    items_.erase(items_.begin() + std::ptrdiff_t(position));
    return part;
}

Result<MenuItemPtr> GtkMenuFactory::custom_item(std::string id, std::string text, bool enabled) {
    // invoke finishes before returning its result, which is why the lambda can capture id and text
    // by reference.
    return app_.main_thread().invoke([&]() -> Result<MenuItemPtr> {
        return MenuItemPtr(std::make_shared<GtkMenuPart>(app_, MenuItemKind::Custom, std::move(id), std::move(text), enabled));
    });
}

Result<MenuItemPtr> GtkMenuFactory::predefined_item(PredefinedItem which, std::optional<std::string> text,
                                                    std::optional<AboutMetadata> about) {
    return app_.main_thread().invoke([&]() -> Result<MenuItemPtr> {
        Standard s = standard(which);
        // The given text overrides the standard label; predefined parts have an empty id.
        auto part = std::make_shared<GtkMenuPart>(app_, MenuItemKind::Predefined, "", text.value_or(s.text), true);
        part->predefined_ = which;
        part->about_ = std::move(about);
        // Set directly, since a new part has no group; attach_accelerators binds them later. Quit,
        // for instance, gets q with Control.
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
        // Every item must be a GTK part before any widget is made.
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

// Builds no widgets, so it runs on the caller's thread; the bar widget comes from realise.
Result<MenuPtr> GtkMenuFactory::menu(std::vector<MenuItemPtr> items) {
    std::string error;
    auto parts = own_parts(items, &error);
    if (!error.empty()) return Error{error};
    return MenuPtr(std::make_shared<GtkMenuBarModel>(app_, std::move(parts)));
}

// ---------------------------------------------------------------- the primitives

void GtkMenuPrimitives::run(const std::function<void()>& body) { app_.main_thread().invoke(body); }

commands::MenuPartPtr GtkMenuPrimitives::item(MenuItemKind kind, std::string id, std::string text, bool enabled) {
    return std::make_shared<GtkMenuPart>(app_, kind, std::move(id), std::move(text), enabled);
}

Result<commands::MenuPartPtr> GtkMenuPrimitives::submenu(std::string text, bool enabled, std::vector<commands::MenuPartPtr> items) {
    // Parts become items for the factory and back again; the factory's result is always a
    // GtkMenuPart.
    auto made = factory_.submenu(std::move(text), enabled, std::vector<MenuItemPtr>(items.begin(), items.end()));
    if (!made) return made.error();
    return commands::MenuPartPtr(std::static_pointer_cast<GtkMenuPart>(made.value()));
}

commands::MenuPartPtr GtkMenuPrimitives::predefined(PredefinedItem which, std::optional<std::string> text,
                                                    std::optional<AboutMetadata> about) {
    return std::static_pointer_cast<GtkMenuPart>(factory_.predefined_item(which, std::move(text), std::move(about)).value());
}

commands::MenuPartPtr GtkMenuPrimitives::separator() {
    return std::static_pointer_cast<GtkMenuPart>(factory_.separator().value());
}

commands::MenuBarPtr GtkMenuPrimitives::menu(std::vector<commands::MenuPartPtr> items) {
    std::string error;
    // The error is discarded: a part from another backend yields an empty bar.
    return std::make_shared<GtkMenuBarModel>(app_, own_parts(items, &error));
}

void GtkMenuPrimitives::popup(const commands::MenuBarPtr& menu) {
    // A bar from another backend is ignored.
    if (auto bar = std::dynamic_pointer_cast<GtkMenuBarModel>(menu)) bar->pop_up();
}

void GtkMenuPrimitives::popup_submenu(const commands::MenuPartPtr& submenu) {
    auto part = std::dynamic_pointer_cast<GtkMenuPart>(submenu);
    // Only a part whose item has a submenu pops up; anything else does nothing.
    GtkWidget* menu = part ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(part->widget())) : nullptr;
    if (menu) gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
}

Result<commands::MenuBarPtr> GtkMenuPrimitives::install(const commands::MenuBarPtr& menu) {
    auto previous = app_.set_app_menu(menu);
    if (!previous) return previous.error();
    // The previous menu comes back null when it was not a GTK bar.
    return commands::MenuBarPtr(std::dynamic_pointer_cast<GtkMenuBarModel>(previous.value()));
}

commands::MenuBarPtr GtkMenuPrimitives::installed() { return std::dynamic_pointer_cast<GtkMenuBarModel>(app_.app_menu()); }

}  // namespace vantle::shell::gtk
