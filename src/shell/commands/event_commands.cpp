// The events a window sends its own page.
#include "src/shell/commands/event_commands.hpp"

#include <filesystem>

#include "config/utf8.hpp"
#include "src/shell/commands/dialog_commands.hpp"

namespace vantle::shell::commands::page_events {
namespace {

// Turns logical units into physical pixels by multiplying by the integer scale. For example, a
// 400x300 size at scale 2 is sent as {"width": 800, "height": 600}.
Json size_json(Size s, int scale) { return Json{{"width", s.width * scale}, {"height", s.height * scale}}; }
Json position_json(Position p, int scale) { return Json{{"x", p.x * scale}, {"y", p.y * scale}}; }

Json shown_paths(const std::vector<std::string>& paths) {
    Json shown = Json::array();
    // Each path is made valid UTF-8 before it becomes a JSON string. Path bytes can be anything
    // the file system allows.
    for (const auto& p : paths) shown.push_back(utf8::to_valid(p));
    return shown;
}

}  // namespace

PageEvent resized(Size logical, int scale) { return {"vantle://resize", size_json(logical, scale)}; }
PageEvent moved(Position logical, int scale) { return {"vantle://move", position_json(logical, scale)}; }
PageEvent focused() { return {"vantle://focus", nullptr}; }
PageEvent blurred() { return {"vantle://blur", nullptr}; }
PageEvent scale_changed(int scale, Size logical) {
    return {"vantle://scale-change", Json{{"scaleFactor", scale}, {"size", size_json(logical, scale)}}};
}
PageEvent theme_changed(bool dark) { return {"vantle://theme-change", dark ? "dark" : "light"}; }
PageEvent close_requested() { return {"vantle://close-requested", nullptr}; }

PageEvent drag_entered(const std::vector<std::string>* paths, Position logical, int scale) {
    // A null `paths` means the dragged files are not known yet, and the page then gets an empty
    // list rather than a missing key. The position is scaled like the other drag events.
    return {"vantle://drag-enter",
            Json{{"paths", paths ? shown_paths(*paths) : Json::array()}, {"position", position_json(logical, scale)}}};
}
PageEvent drag_over(Position logical, int scale) {
    return {"vantle://drag-over", Json{{"position", position_json(logical, scale)}}};
}
PageEvent drag_left() { return {"vantle://drag-leave", nullptr}; }

PageEvent dropped(config::ScopeExtensions& picked, const std::vector<std::string>& paths, Position at) {
    for (const auto& p : paths) {
        std::error_code ec;
        // The scope is widened for each path before the event is built, so the page can open the
        // files as soon as it hears of the drop. The error_code overload does not throw: when the
        // path cannot be inspected, is_directory gives false and the path is remembered as a file.
        remember_picked(picked, p, std::filesystem::is_directory(p, ec));
    }
    // Scale 1 because `at` is already in physical pixels.
    return {"vantle://drag-drop", Json{{"paths", shown_paths(paths)}, {"position", position_json(at, 1)}}};
}

}  // namespace vantle::shell::commands::page_events
