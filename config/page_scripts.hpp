// The scripts every page of the main frame receives before its own.
#pragma once

#include <span>
#include <string_view>

namespace vantle::config {

// The page scripts, in the order they run: the shell's global script object
// (window.__VANTLE__) first, then one module for each plug-in that offers one, which each
// add themselves to that object: autostart, dialog, fs, opener, updater.
std::span<const std::string_view> page_scripts();

// The behaviour scripts of the dialog and opener plug-ins, in the order they run, after the
// page scripts: the page's alert and confirm shown as native message boxes, and links that
// leave the page opened with the system's handler. They need only the command bridge.
std::span<const std::string_view> behaviour_scripts();

}  // namespace vantle::config
