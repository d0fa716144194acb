// UTF-8 text helpers: the one place where bytes from outside (file names, file contents, pages,
// drops and dialogs) become text for JSON and the page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantle::utf8 {

bool is_valid(std::string_view bytes);
// The bytes as text: each maximal ill-formed part becomes one U+FFFD.
std::string to_valid(std::string_view bytes);
// The first `count` characters (Unicode scalar values) of valid UTF-8 text, or all of it.
std::string_view first_characters(std::string_view text, std::size_t count);

}  // namespace vantle::utf8
