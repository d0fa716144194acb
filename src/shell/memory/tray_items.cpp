/*
 * Implements in-memory tray icons and the primitives that number, create and store them by id.
 * Each item keeps its own copy of the settings and icon, and the setters change that copy. The
 * event handler is guarded by a mutex, so deliver() may run on a different thread from
 * set_on_event(). The primitives guard their id-to-item map and creation counter with a second
 * mutex.
 */
#include "src/shell/memory/tray_items.hpp"

namespace vantle::shell::memory {

void MemoryTrayItem::set_on_event(TrayHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void MemoryTrayItem::set_icon(const config::Picture& picture) {
    icon = commands::RgbaPicture{{picture.rgba.begin(), picture.rgba.end()}, picture.width, picture.height};
}

// The handler is copied under the lock and called after the lock is released, so a handler that
// calls set_on_event() does not deadlock. The handler receives nullptr as its first argument.
bool MemoryTrayItem::deliver(const TrayEvent& event) {
    TrayHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = handler_;
    }
    if (!handler) return false;
    handler(nullptr, event);
    return true;
}

// Numbers start at 1 and grow by one per call.
unsigned MemoryTrayPrimitives::next_number() {
    std::lock_guard lock(mutex_);
    return ++made_;
}

Result<commands::TrayItemPtr> MemoryTrayPrimitives::make(const config::TraySettings& settings, const config::Picture& icon,
                                                         unsigned number) {
    // The refusal is checked before any item is built. The number is used exactly as given,
    // because make() does not call next_number().
    if (refuse) return Error{*refuse};
    return commands::TrayItemPtr(std::make_shared<MemoryTrayItem>(settings, icon, number));
}

commands::TrayItemPtr MemoryTrayPrimitives::find(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
}

// Replaces any item already kept under the same id.
void MemoryTrayPrimitives::keep(const std::string& id, commands::TrayItemPtr item) {
    std::lock_guard lock(mutex_);
    items_[id] = std::move(item);
}

// Returns the removed item, or nullptr when the id is unknown.
commands::TrayItemPtr MemoryTrayPrimitives::take(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = items_.find(id);
    if (it == items_.end()) return nullptr;
    auto gone = std::move(it->second);
    items_.erase(it);
    return gone;
}

// Returns null when the id is unknown or when the item comes from another backend.
std::shared_ptr<MemoryTrayItem> MemoryTrayPrimitives::shown(const std::string& id) {
    return std::dynamic_pointer_cast<MemoryTrayItem>(find(id));
}

}  // namespace vantle::shell::memory
