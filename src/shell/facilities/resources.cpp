// The resources the page holds by id (file handles, line readers), per window.
//
// | command                    | arguments   | result | errors                        |
// |----------------------------|-------------|--------|-------------------------------|
// | plugin:resources|close     | {rid: uint} | null   | "unknown resource id <rid>"   |
//
// A resource is released when the page closes it, when its owner releases it (a line reader
// at its end), or when its window's page goes (ResourceTable::forget_owner).
#include "src/shell/facilities/common.hpp"
#include "src/shell/facilities/facilities.hpp"

namespace vantle::shell::facilities {

std::optional<std::uint32_t> ResourceTable::add(std::string_view owner, std::shared_ptr<Resource> resource) {
    std::lock_guard lock(mutex_);
    auto count = counts_.find(owner);
    if (count != counts_.end() && count->second >= kMaxPerOwner) return std::nullopt;
    std::uint32_t rid = next_id_++;
    if (next_id_ == 0) next_id_ = 1;  // ids wrap after 2^32 - 1; 0 is never handed out
    items_[{std::string(owner), rid}] = std::move(resource);
    ++counts_[std::string(owner)];
    return rid;
}

std::shared_ptr<Resource> ResourceTable::find(std::string_view owner, std::uint32_t rid) const {
    std::lock_guard lock(mutex_);
    auto it = items_.find(std::pair<std::string, std::uint32_t>(owner, rid));
    return it == items_.end() ? nullptr : it->second;
}

bool ResourceTable::close(std::string_view owner, std::uint32_t rid) {
    std::shared_ptr<Resource> released;  // destroyed after the lock is let go
    std::lock_guard lock(mutex_);
    auto it = items_.find(std::pair<std::string, std::uint32_t>(owner, rid));
    if (it == items_.end()) return false;
    released = std::move(it->second);
    items_.erase(it);
    auto count = counts_.find(owner);
    if (--count->second == 0) counts_.erase(count);
    return true;
}

void ResourceTable::forget_owner(std::string_view owner) {
    std::vector<std::shared_ptr<Resource>> released;
    std::lock_guard lock(mutex_);
    for (auto it = items_.begin(); it != items_.end();) {
        if (it->first.first == owner) {
            released.push_back(std::move(it->second));
            it = items_.erase(it);
        } else {
            ++it;
        }
    }
    if (auto count = counts_.find(owner); count != counts_.end()) counts_.erase(count);
}

std::size_t ResourceTable::size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

void add_resources_commands(Facilities& facilities, std::shared_ptr<ResourceTable> resources) {
    facilities.add("plugin:resources|close", [resources](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        auto rid = detail::rid_arg(*call);
        if (!rid) return;
        if (!resources->close(call->window_label(), *rid)) {
            call->reject("unknown resource id " + std::to_string(*rid));
            return;
        }
        call->resolve(nullptr);
    });
}

}  // namespace vantle::shell::facilities
