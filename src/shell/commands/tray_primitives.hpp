// What a backend offers the page's tray commands: tray items it makes and changes, and the
// set of items the application shows, by id. The rules live in tray_commands.cpp.
//
// Threads: the commands call the items and make() inside TrayPrimitives::run(), on the thread
// the backend's items live on; find(), keep() and take() from any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/app_config.hpp"
#include "config/icons.hpp"
#include "src/shell/result.hpp"
#include "src/shell/shell.hpp"

namespace vantle::shell::commands {

// One icon in the system tray; its events go to the handler of Tray::set_on_event().
class TrayItem : public Tray {
public:
    virtual void set_icon(const config::Picture& icon) = 0;  // an empty picture shows none
    virtual void set_tooltip(std::string tooltip) = 0;
    virtual void set_title(std::optional<std::string> title) = 0;
    virtual void set_visible(bool visible) = 0;
    virtual void set_menu_on_left_click(bool on) = 0;
};
using TrayItemPtr = std::shared_ptr<TrayItem>;

class TrayPrimitives {
public:
    virtual ~TrayPrimitives() = default;
    // Runs `body` where the items live and returns once it has run.
    virtual void run(const std::function<void()>& body) = 0;
    // The settings and picture of the application's own tray icon, which new ones start from.
    virtual config::TraySettings defaults() = 0;
    virtual config::Picture default_icon() = 0;
    // The number of the next icon made (the first the application makes itself is 1).
    virtual unsigned next_number() = 0;
    // A new icon, shown at once; `number` tells it apart from the others.
    virtual Result<TrayItemPtr> make(const config::TraySettings& settings, const config::Picture& icon, unsigned number) = 0;
    // The icons shown, by id.
    virtual TrayItemPtr find(const std::string& id) = 0;
    virtual void keep(const std::string& id, TrayItemPtr item) = 0;
    virtual TrayItemPtr take(const std::string& id) = 0;
};

}  // namespace vantle::shell::commands
