// The events a window sends its own page: their names and payloads, in physical pixels. The
// backend reports what happened in its own (logical) units with the window's scale factor.
//
// The page listens with plugin:event|listen (src/shell/events.cpp); these are what it hears.
#pragma once

#include <string>
#include <vector>

#include "src/shell/commands/window_commands.hpp"

namespace vantle::shell::commands {

struct PageEvent {
    std::string name;
    Json payload;
};

namespace page_events {

PageEvent resized(Size logical, int scale);
PageEvent moved(Position logical, int scale);
PageEvent focused();
PageEvent blurred();
PageEvent scale_changed(int scale, Size logical);
PageEvent theme_changed(bool dark);
PageEvent close_requested();
// Files dragged over the page: the paths when they are known yet (else none), and where.
PageEvent drag_entered(const std::vector<std::string>* paths, Position logical, int scale);
PageEvent drag_over(Position logical, int scale);
PageEvent drag_left();
// Files dropped at `at` (physical pixels): the file-system scope opens for each of them as it
// really is, and the page gets their names as text (each ill-formed part as one U+FFFD).
PageEvent dropped(config::ScopeExtensions& picked, const std::vector<std::string>& paths, Position at);

}  // namespace page_events
}  // namespace vantle::shell::commands
