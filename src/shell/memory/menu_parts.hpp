// The menu primitives of the in-memory shell: parts that record what the menu commands make
// of them, a menu bar slot and the pop-ups shown, for tests without a display.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/shell/commands/menu_primitives.hpp"

namespace vantle::shell::memory {

class MemoryMenuPart : public commands::MenuPart {
public:
    MemoryMenuPart(MenuItemKind kind, std::string id, std::string text, bool enabled)
        : kind_(kind), id_(std::move(id)), text_(std::move(text)), enabled_(enabled) {}

    MenuItemKind kind() const override { return kind_; }
    std::string id() const override { return id_; }
    std::string text() const override { return text_; }
    bool is_enabled() const override { return enabled_; }
    Status set_enabled(bool enabled) override;
    std::optional<PredefinedItem> predefined() const override { return predefined_; }
    // As this shell writes it: "Ctrl+Shift+N".
    std::string accelerator() const override;
    Result<std::vector<MenuItemPtr>> items() const override;

    void set_text(const std::string& text) override { text_ = text; }
    bool is_checked() const override { return checked_; }
    void set_checked(bool checked) override;
    // Keys are one character, F1 to F24 or a name of kKeyNames; anything else is refused.
    bool set_accelerator(const std::optional<commands::Accelerator>& accelerator) override;
    void set_icon(const config::Picture* icon) override;
    void set_on_chosen(std::function<void(const std::string& id)> chosen) override { chosen_ = std::move(chosen); }
    std::vector<commands::MenuPartPtr> children() const override { return children_; }
    bool insert(std::size_t position, commands::MenuPartPtr part) override;
    commands::MenuPartPtr remove_at(std::size_t position) override;

    // What a click on the item does: its id to the handler it was made with, if any. False
    // when the item is disabled or has no such handler.
    bool choose() const;
    const std::optional<commands::Accelerator>& key() const noexcept { return key_; }
    const std::optional<commands::RgbaPicture>& icon() const noexcept { return icon_; }
    const std::optional<AboutMetadata>& about() const noexcept { return about_; }

    static const char* const kKeyNames[];

private:
    friend class MemoryMenuPrimitives;
    MenuItemKind kind_;
    std::string id_, text_;
    bool enabled_ = true, checked_ = false;
    std::optional<PredefinedItem> predefined_;
    std::optional<AboutMetadata> about_;
    std::optional<commands::Accelerator> key_;
    std::optional<commands::RgbaPicture> icon_;
    std::function<void(const std::string&)> chosen_;
    std::vector<commands::MenuPartPtr> children_;
};

class MemoryMenuBar : public commands::MenuBar {
public:
    explicit MemoryMenuBar(std::vector<commands::MenuPartPtr> parts) : parts_(std::move(parts)) {}
    Result<std::vector<MenuItemPtr>> items() const override;
    std::vector<commands::MenuPartPtr> parts() const override { return parts_; }
    bool insert(std::size_t position, commands::MenuPartPtr part) override;
    commands::MenuPartPtr remove_at(std::size_t position) override;

private:
    std::vector<commands::MenuPartPtr> parts_;
};

class MemoryMenuPrimitives : public commands::MenuPrimitives {
public:
    void run(const std::function<void()>& body) override;
    commands::MenuPartPtr item(MenuItemKind kind, std::string id, std::string text, bool enabled) override;
    Result<commands::MenuPartPtr> submenu(std::string text, bool enabled, std::vector<commands::MenuPartPtr> items) override;
    // The platform's own text of a predefined item is its name in English ("Select All").
    commands::MenuPartPtr predefined(PredefinedItem which, std::optional<std::string> text,
                                     std::optional<AboutMetadata> about) override;
    commands::MenuPartPtr separator() override;
    commands::MenuBarPtr menu(std::vector<commands::MenuPartPtr> items) override;
    // Logs "popup <n entries>" / "popup submenu <text>".
    void popup(const commands::MenuBarPtr& menu) override;
    void popup_submenu(const commands::MenuPartPtr& submenu) override;
    // Logs "install <n entries>".
    Result<commands::MenuBarPtr> install(const commands::MenuBarPtr& menu) override;
    commands::MenuBarPtr installed() override { return installed_; }

    std::vector<std::string> log;
    // Calls of primitives made outside run(): each one is a fault of the commands.
    int outside_run = 0;

private:
    void check_inside();
    bool inside_ = false;
    commands::MenuBarPtr installed_;
};

// Pictures for icon arguments without a picture library: images the test holds by window and
// resource id, files by path, and one file format: "RGBA", a width byte, a height byte, then
// width x height x 4 bytes of straight-alpha RGBA.
class MemoryIconSource : public commands::IconSource {
public:
    std::optional<commands::RgbaPicture> held(std::string_view window, std::uint32_t rid) override;
    Result<std::vector<std::uint8_t>> read(const std::string& path) override;
    Result<commands::RgbaPicture> decode(const std::vector<std::uint8_t>& bytes) override;

    // The file bytes of `picture` in the one format decode() reads.
    static std::vector<std::uint8_t> encode(const commands::RgbaPicture& picture);

    std::map<std::pair<std::string, std::uint32_t>, commands::RgbaPicture, std::less<>> pictures;
    std::map<std::string, std::vector<std::uint8_t>, std::less<>> files;
};

}  // namespace vantle::shell::memory
