// The in-memory backend's dialogs and picture decoder.
#include "src/shell/memory/dialogs.hpp"

namespace vantle::shell::memory {

void MemoryDialogSystem::message(commands::MessageBox box, std::function<void()> closed) {
    std::lock_guard lock(mutex_);
    // The callback is stored with the box and runs only when the test calls close_message.
    messages_.emplace_back(std::move(box), std::move(closed));
}

void MemoryDialogSystem::choose(commands::FileChooser chooser,
                                std::function<void(std::optional<std::vector<std::string>>)> chosen) {
    std::lock_guard lock(mutex_);
    choosers_.emplace_back(std::move(chooser), std::move(chosen));
}

std::vector<commands::MessageBox> MemoryDialogSystem::messages() {
    std::lock_guard lock(mutex_);
    std::vector<commands::MessageBox> all;
    for (const auto& [box, closed] : messages_) all.push_back(box);
    return all;
}

std::vector<commands::FileChooser> MemoryDialogSystem::choosers() {
    std::lock_guard lock(mutex_);
    std::vector<commands::FileChooser> all;
    for (const auto& [chooser, chosen] : choosers_) all.push_back(chooser);
    return all;
}

void MemoryDialogSystem::close_message(std::size_t index) {
    std::function<void()> closed;
    {
        std::lock_guard lock(mutex_);
        // Swapping in nullptr makes a second close of the same box do nothing. The callback runs
        // after the lock is released, so it may show another dialog without deadlocking on mutex_.
        // An index past the end throws std::out_of_range from at.
        closed = std::exchange(messages_.at(index).second, nullptr);
    }
    if (closed) closed();
}

void MemoryDialogSystem::answer_chooser(std::size_t index, std::optional<std::vector<std::string>> chosen) {
    std::function<void(std::optional<std::vector<std::string>>)> answer;
    {
        std::lock_guard lock(mutex_);
        answer = std::exchange(choosers_.at(index).second, nullptr);
    }
    if (answer) answer(std::move(chosen));
}

void MemoryPictureDecoder::know(std::vector<std::uint8_t> file, commands::OwnedPicture picture) {
    std::lock_guard lock(mutex_);
    // Giving the same bytes again replaces the earlier picture.
    known_[std::move(file)] = std::move(picture);
}

Result<std::shared_ptr<commands::OwnedPicture>> MemoryPictureDecoder::decode(const std::vector<std::uint8_t>& bytes) const {
    std::lock_guard lock(mutex_);
    auto it = known_.find(bytes);
    if (it == known_.end()) return Error{commands::unreadable_picture()};
    // Each call hands back a new copy, so callers never share one decoded picture.
    return std::make_shared<commands::OwnedPicture>(it->second);
}

commands::PictureDecoder MemoryPictureDecoder::function() const {
    // The function keeps a pointer to this decoder, which must outlive every use of it.
    return [this](const std::vector<std::uint8_t>& bytes) { return decode(bytes); };
}

}  // namespace vantle::shell::memory
