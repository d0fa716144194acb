// A thin layer with the platform operations the host calls directly: the window's standard
// title-bar buttons and the general pasteboard.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantle::shell {

struct Point { double x = 0, y = 0; };
struct Size { double width = 0, height = 0; };
struct Rect { Point origin; Size size; };

enum class WindowButton { Close, Miniaturize, Zoom };

// A title-bar button; its frame is in the coordinates of the view that holds it.
class NativeButton {
public:
    virtual ~NativeButton() = default;
    virtual Rect frame() const = 0;
    virtual void set_frame_origin(Point origin) = 0;
};

class NativeWindow {
public:
    virtual ~NativeWindow() = default;
    // The button of that kind, or nothing when the window has none.
    virtual std::shared_ptr<NativeButton> standard_button(WindowButton which) = 0;
};

// The general pasteboard: its items, each item's file-URL string, and the PNG picture.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    virtual std::size_t item_count() = 0;
    // The item's string for the file-URL type, or nothing.
    virtual std::optional<std::string> file_url_string(std::size_t item) = 0;
    // The pasteboard's data for the PNG type, or nothing.
    virtual std::optional<std::vector<std::uint8_t>> png_data() = 0;
};

}  // namespace vantle::shell
