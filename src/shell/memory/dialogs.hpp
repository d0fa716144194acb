// The in-memory backend's dialogs and picture decoder, for the dialog and image command rules:
// every dialog is recorded and stays open until the test answers it.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "src/shell/commands/dialog_commands.hpp"
#include "src/shell/commands/image_commands.hpp"

namespace vantle::shell::memory {

class MemoryDialogSystem : public commands::DialogSystem {
public:
    void message(commands::MessageBox box, std::function<void()> closed) override;
    void choose(commands::FileChooser chooser,
                std::function<void(std::optional<std::vector<std::string>>)> chosen) override;

    // What was shown, in order.
    std::vector<commands::MessageBox> messages();
    std::vector<commands::FileChooser> choosers();
    // The user closes message box number `index` / answers chooser number `index` (nothing:
    // cancelled). Each answers once; a second answer does nothing.
    void close_message(std::size_t index);
    void answer_chooser(std::size_t index, std::optional<std::vector<std::string>> chosen);

private:
    std::mutex mutex_;
    std::vector<std::pair<commands::MessageBox, std::function<void()>>> messages_;
    std::vector<std::pair<commands::FileChooser, std::function<void(std::optional<std::vector<std::string>>)>>> choosers_;
};

// Decodes the files it was given, and nothing else ("could not read the picture: unknown
// format").
class MemoryPictureDecoder {
public:
    void know(std::vector<std::uint8_t> file, commands::OwnedPicture picture);
    Result<std::shared_ptr<commands::OwnedPicture>> decode(const std::vector<std::uint8_t>& bytes) const;
    commands::PictureDecoder function() const;

private:
    mutable std::mutex mutex_;
    std::map<std::vector<std::uint8_t>, commands::OwnedPicture> known_;
};

}  // namespace vantle::shell::memory
