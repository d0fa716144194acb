/*
 * Implements the in-memory menu primitives. Parts hold their text, enabled and checked state,
 * accelerator, icon and children. A bar holds the top-level parts. The primitives object builds
 * both, counts every call made outside run(), and logs pop-ups and installs. The icon source reads
 * pictures from two maps and decodes one small RGBA file format. Parts and bars take only
 * MemoryMenuPart children, so one tree never mixes backends. A click reaches the handler given to
 * set_on_chosen only through choose(), and only while the part is enabled.
 */
#include "src/shell/memory/menu_parts.hpp"

#include <cstdlib>
#include <utility>

#include "src/shell/commands/picture.hpp"

namespace vantle::shell::memory {
namespace {

// Supplies the text that predefined() uses when it gets no text of its own. A value outside the
// listed cases falls through to the empty string.
const char* standard_text(PredefinedItem which) {
    switch (which) {
        case PredefinedItem::About: return "About";
        case PredefinedItem::Hide: return "Hide";
        case PredefinedItem::HideOthers: return "Hide Others";
        case PredefinedItem::ShowAll: return "Show All";
        case PredefinedItem::Quit: return "Quit";
        case PredefinedItem::CloseWindow: return "Close Window";
        case PredefinedItem::Undo: return "Undo";
        case PredefinedItem::Redo: return "Redo";
        case PredefinedItem::Cut: return "Cut";
        case PredefinedItem::Copy: return "Copy";
        case PredefinedItem::Paste: return "Paste";
        case PredefinedItem::SelectAll: return "Select All";
        case PredefinedItem::Fullscreen: return "Toggle Full Screen";
        case PredefinedItem::Minimize: return "Minimize";
        case PredefinedItem::Maximize: return "Zoom";
        case PredefinedItem::BringAllToFront: return "Bring All to Front";
    }
    return "";
}

// Any single character is accepted. "F" plus a number from 1 to 24 is accepted only without a
// leading zero or sign. For example, "F12" gives atoi 12, and "12" == "12", so it is accepted.
// "F07" gives 7, but "7" != "07", so it is refused. "F0" and "F25" fail the range check.
// Everything else must match a name in kKeyNames.
bool known_key(const std::string& key) {
    if (key.size() == 1) return true;
    if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
        int n = std::atoi(key.c_str() + 1);
        return n >= 1 && n <= 24 && std::to_string(n) == key.substr(1);
    }
    for (const char* const* name = MemoryMenuPart::kKeyNames; *name; ++name)
        if (key == *name) return true;
    return false;
}

}  // namespace

// The trailing nullptr ends the scan in known_key, so any new name must come before it.
const char* const MemoryMenuPart::kKeyNames[] = {"Delete", "BackSpace", "Escape", "Tab", "Return", "space", "Up", "Down",
                                                 "Left", "Right", "Home", "End", "Page_Up", "Page_Down", "Insert", nullptr};

Status MemoryMenuPart::set_enabled(bool enabled) {
    enabled_ = enabled;
    return {};
}

// Modifiers are always written in the order Ctrl, Shift, Alt, Super. A lone lowercase letter is
// uppercased, so control+shift with key "n" gives "Ctrl+Shift+N". Named keys such as "space" keep
// their spelling.
std::string MemoryMenuPart::accelerator() const {
    if (!key_) return {};
    std::string text = std::string(key_->control ? "Ctrl+" : "") + (key_->shift ? "Shift+" : "") + (key_->alt ? "Alt+" : "") +
                       (key_->super ? "Super+" : "");
    std::string key = key_->key;
    if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') key[0] = char(key[0] - 'a' + 'A');
    return text + key;
}

// Converts the children to the MenuItemPtr element type. This never fails.
Result<std::vector<MenuItemPtr>> MemoryMenuPart::items() const {
    return std::vector<MenuItemPtr>(children_.begin(), children_.end());
}

// Calls on kinds other than Check are ignored, so is_checked() stays false for those kinds.
void MemoryMenuPart::set_checked(bool checked) {
    if (kind_ == MenuItemKind::Check) checked_ = checked;
}

// An empty optional clears the key. A refused key returns false and keeps the previous key.
bool MemoryMenuPart::set_accelerator(const std::optional<commands::Accelerator>& accelerator) {
    if (accelerator && !known_key(accelerator->key)) return false;
    key_ = accelerator;
    return true;
}

// Kinds other than Icon ignore this call, and a null picture clears the icon. Otherwise the pixels
// are copied into a vector, so the caller's buffer need not outlive the call.
void MemoryMenuPart::set_icon(const config::Picture* icon) {
    if (kind_ != MenuItemKind::Icon) return;
    if (!icon) icon_.reset();
    else icon_ = commands::RgbaPicture{{icon->rgba.begin(), icon->rgba.end()}, icon->width, icon->height};
}

// Only a submenu takes children. A position equal to the size appends. A part that is not a
// MemoryMenuPart, including a null one, is refused and the list is left unchanged.
bool MemoryMenuPart::insert(std::size_t position, commands::MenuPartPtr part) {
    if (kind_ != MenuItemKind::Submenu || position > children_.size() || !std::dynamic_pointer_cast<MemoryMenuPart>(part))
        return false;
    children_.insert(children_.begin() + std::ptrdiff_t(position), std::move(part));
    return true;
}

// An out-of-range position returns nullptr and changes nothing. Otherwise the removed part is
// handed back, so the caller can insert it again.
commands::MenuPartPtr MemoryMenuPart::remove_at(std::size_t position) {
    if (position >= children_.size()) return nullptr;
    auto part = children_[position];
    children_.erase(children_.begin() + std::ptrdiff_t(position));
    return part;
}

// Returns false without calling anything when the part is disabled or has no handler.
bool MemoryMenuPart::choose() const {
    if (!enabled_ || !chosen_) return false;
    chosen_(id_);
    return true;
}

Result<std::vector<MenuItemPtr>> MemoryMenuBar::items() const {
    return std::vector<MenuItemPtr>(parts_.begin(), parts_.end());
}

// Follows the same rules as MemoryMenuPart::insert, except that a bar accepts any position from 0
// to its size.
bool MemoryMenuBar::insert(std::size_t position, commands::MenuPartPtr part) {
    if (position > parts_.size() || !std::dynamic_pointer_cast<MemoryMenuPart>(part)) return false;
    parts_.insert(parts_.begin() + std::ptrdiff_t(position), std::move(part));
    return true;
}

commands::MenuPartPtr MemoryMenuBar::remove_at(std::size_t position) {
    if (position >= parts_.size()) return nullptr;
    auto part = parts_[position];
    parts_.erase(parts_.begin() + std::ptrdiff_t(position));
    return part;
}

// The previous flag is saved and restored, so a nested run() leaves inside_ true until the
// outermost body returns.
void MemoryMenuPrimitives::run(const std::function<void()>& body) {
    const bool was = inside_;
    inside_ = true;
    body();
    inside_ = was;
}

// A call outside run() is counted instead of refused, so a test can check afterward that
// outside_run is still 0.
void MemoryMenuPrimitives::check_inside() {
    if (!inside_) ++outside_run;
}

commands::MenuPartPtr MemoryMenuPrimitives::item(MenuItemKind kind, std::string id, std::string text, bool enabled) {
    check_inside();
    return std::make_shared<MemoryMenuPart>(kind, std::move(id), std::move(text), enabled);
}

// Every child is checked before the submenu is built, so a refused list creates nothing. The new
// submenu gets an empty id.
Result<commands::MenuPartPtr> MemoryMenuPrimitives::submenu(std::string text, bool enabled, std::vector<commands::MenuPartPtr> items) {
    check_inside();
    for (const auto& item : items)
        if (!std::dynamic_pointer_cast<MemoryMenuPart>(item)) return Error{commands::kPartOfAnotherBackend};
    auto part = std::make_shared<MemoryMenuPart>(MenuItemKind::Submenu, "", std::move(text), enabled);
    part->children_ = std::move(items);
    return commands::MenuPartPtr(part);
}

// A given text replaces the standard English name. Predefined parts are always enabled and have an
// empty id.
commands::MenuPartPtr MemoryMenuPrimitives::predefined(PredefinedItem which, std::optional<std::string> text,
                                                       std::optional<AboutMetadata> about) {
    check_inside();
    auto part = std::make_shared<MemoryMenuPart>(MenuItemKind::Predefined, "", text.value_or(standard_text(which)), true);
    part->predefined_ = which;
    part->about_ = std::move(about);
    return part;
}

commands::MenuPartPtr MemoryMenuPrimitives::separator() {
    check_inside();
    return std::make_shared<MemoryMenuPart>(MenuItemKind::Separator, "", "", true);
}

commands::MenuBarPtr MemoryMenuPrimitives::menu(std::vector<commands::MenuPartPtr> items) {
    check_inside();
    return std::make_shared<MemoryMenuBar>(std::move(items));
}

// The log records only the number of top-level parts.
void MemoryMenuPrimitives::popup(const commands::MenuBarPtr& menu) {
    check_inside();
    log.push_back("popup " + std::to_string(menu->parts().size()));
}

void MemoryMenuPrimitives::popup_submenu(const commands::MenuPartPtr& submenu) {
    check_inside();
    log.push_back("popup submenu " + submenu->text());
}

// Returns the menu that was installed before (null on the first call) and keeps the new one for
// installed().
Result<commands::MenuBarPtr> MemoryMenuPrimitives::install(const commands::MenuBarPtr& menu) {
    check_inside();
    log.push_back("install " + std::to_string(menu->parts().size()));
    return std::exchange(installed_, menu);
}

// A picture is found only by an exact match on both window and resource id.
std::optional<commands::RgbaPicture> MemoryIconSource::held(std::string_view window, std::uint32_t rid) {
    auto it = pictures.find(std::pair{std::string(window), rid});
    if (it == pictures.end()) return std::nullopt;
    return it->second;
}

// Only paths present in files can be read. Any other path fails with an error that names it.
Result<std::vector<std::uint8_t>> MemoryIconSource::read(const std::string& path) {
    auto it = files.find(path);
    if (it == files.end()) return Error{"forbidden path: " + path};
    return it->second;
}

// The length must match exactly. For example, "RGBA" with width 2 and height 1 needs 6 + 2*1*4 =
// 14 bytes, and 13 or 15 bytes are refused. Width and height are single bytes, so each is at most
// 255.
Result<commands::RgbaPicture> MemoryIconSource::decode(const std::vector<std::uint8_t>& bytes) {
    const Error unknown{commands::unreadable_picture()};
    if (bytes.size() < 6 || std::string(bytes.begin(), bytes.begin() + 4) != "RGBA") return unknown;
    commands::RgbaPicture picture;
    picture.width = bytes[4];
    picture.height = bytes[5];
    if (bytes.size() != 6 + std::size_t(picture.width) * picture.height * 4) return unknown;
    picture.rgba.assign(bytes.begin() + 6, bytes.end());
    return picture;
}

// Width and height are cut to one byte each, so decode() reads back the same picture only when
// both are at most 255.
std::vector<std::uint8_t> MemoryIconSource::encode(const commands::RgbaPicture& picture) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(6 + picture.rgba.size());
    for (char c : std::string_view("RGBA")) bytes.push_back(std::uint8_t(c));
    bytes.push_back(std::uint8_t(picture.width));
    bytes.push_back(std::uint8_t(picture.height));
    for (auto b : picture.rgba) bytes.push_back(b);
    return bytes;
}

}  // namespace vantle::shell::memory
