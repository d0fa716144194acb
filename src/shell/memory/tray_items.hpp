// The tray primitives of the in-memory shell: icons that record what the tray commands make
// of them, and a way to deliver their events as a tray host would.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/shell/commands/menu_primitives.hpp"
#include "src/shell/commands/tray_primitives.hpp"

namespace vantle::shell::memory {

class MemoryTrayItem : public commands::TrayItem {
public:
    MemoryTrayItem(config::TraySettings settings, const config::Picture& icon, unsigned number)
        : settings(std::move(settings)), icon{{icon.rgba.begin(), icon.rgba.end()}, icon.width, icon.height}, number(number) {}

    std::string id() const override { return settings.id; }
    void set_on_event(TrayHandler handler) override;
    void set_icon(const config::Picture& picture) override;
    void set_tooltip(std::string tooltip) override { settings.tooltip = std::move(tooltip); }
    void set_title(std::optional<std::string> title) override { settings.title = std::move(title); }
    void set_visible(bool on) override { visible = on; }
    void set_menu_on_left_click(bool on) override { settings.menu_on_left_click = on; }

    // Hands the event to the handler, as a click on the icon would; false when it has none.
    bool deliver(const TrayEvent& event);

    config::TraySettings settings;
    commands::RgbaPicture icon;
    unsigned number;
    bool visible = true;

private:
    std::mutex mutex_;
    TrayHandler handler_;
};

class MemoryTrayPrimitives : public commands::TrayPrimitives {
public:
    // `defaults`: the application's own tray icon; `icon` its picture.
    MemoryTrayPrimitives(config::TraySettings defaults, commands::RgbaPicture icon)
        : defaults_(std::move(defaults)), icon_(std::move(icon)) {}

    void run(const std::function<void()>& body) override { body(); }
    config::TraySettings defaults() override { return defaults_; }
    config::Picture default_icon() override { return icon_.view(); }
    unsigned next_number() override;
    Result<commands::TrayItemPtr> make(const config::TraySettings& settings, const config::Picture& icon, unsigned number) override;
    commands::TrayItemPtr find(const std::string& id) override;
    void keep(const std::string& id, commands::TrayItemPtr item) override;
    commands::TrayItemPtr take(const std::string& id) override;

    // The icon shown under this id, if it is one of these primitives.
    std::shared_ptr<MemoryTrayItem> shown(const std::string& id);
    // When set, make() fails with this text (no tray host, say).
    std::optional<std::string> refuse;

private:
    config::TraySettings defaults_;
    commands::RgbaPicture icon_;
    std::mutex mutex_;
    unsigned made_ = 0;
    std::map<std::string, commands::TrayItemPtr> items_;
};

}  // namespace vantle::shell::memory
