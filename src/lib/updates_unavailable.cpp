// Updates are not part of this build yet: the three update commands answer with a failure and
// the menu's update flow does nothing.
#include "src/lib/vantle.hpp"

namespace vantle {
namespace {

const char* const kUnavailable = "updates are not available in this build";

}  // namespace

CommandResult check_for_update(const shell::AppHandle&) { return shell::Error{kUnavailable}; }

CommandResult install_update(const shell::AppHandle&, shell::Channel) { return shell::Error{kUnavailable}; }

CommandResult install_update_simple(const shell::AppHandle&) { return shell::Error{kUnavailable}; }

void check_update_dialog(shell::AppHandle) {}

}  // namespace vantle
