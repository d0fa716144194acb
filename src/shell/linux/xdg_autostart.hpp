// Launch at login on a Linux desktop: an entry in the user's XDG autostart folder,
// "<folder>/<identifier>.desktop":
//
//     [Desktop Entry]
//     Type=Application
//     Name=<product name>
//     Exec="<this program>" <arguments>
//     Terminal=false
//     X-GNOME-Autostart-enabled=true
//
// - add writes it atomically (a temporary file in the same folder, then a rename), making the
//   folder when needed and replacing whatever entry had the name.
// - remove deletes it; no entry is fine.
// - starts is true when the entry is a desktop entry of type Application, not Hidden, not
//   turned off by X-GNOME-Autostart-enabled=false, and its Exec starts the program.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/shell/facilities/facilities.hpp"

namespace vantle::shell::linux_desktop {

class XdgAutostart : public facilities::LoginItems {
public:
    // `folder`: "$XDG_CONFIG_HOME/autostart", by default "~/.config/autostart".
    explicit XdgAutostart(std::string folder) : folder_(std::move(folder)) {}

    Status add(const std::string& identifier, const std::string& name,
               const std::vector<std::string>& argv) override;
    Status remove(const std::string& identifier) override;
    bool starts(const std::string& identifier, const std::string& executable) override;

private:
    std::string folder_;
};

// The entry's file name: the application identifier + ".desktop".
std::string autostart_file_name(std::string_view identifier);
// One line "Exec=..." value: each argument quoted as the Desktop Entry rules ask (the program
// always; an argument only when it holds a reserved character), then escaped as a string
// value. Nothing for an argument holding a line break or a NUL.
std::optional<std::string> desktop_exec_value(const std::vector<std::string>& argv);
// The reverse: the arguments of an "Exec" value; nothing when it is malformed.
std::optional<std::vector<std::string>> parse_desktop_exec(std::string_view value);

}  // namespace vantle::shell::linux_desktop
