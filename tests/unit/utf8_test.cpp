// Bytes from outside become text in one way everywhere: each maximal ill-formed part is one
// U+FFFD, so a cut-off character is one replacement, not one per byte.
#include <gtest/gtest.h>

#include "config/csp.hpp"
#include "config/utf8.hpp"

namespace {

constexpr const char* R = "\xEF\xBF\xBD";

struct Case {
    std::string bytes, text;
};

TEST(Utf8, IllFormedPartsBecomeOneReplacementEach) {
    const std::string r = R;
    const Case cases[] = {
        {"plain", "plain"},
        {"\xE6\x96\x87\xE6\xA1\xA3", "\xE6\x96\x87\xE6\xA1\xA3"},  // 文档
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                  // a whole emoji stays
        {"\xF0\x9F\x98", r},                                      // cut off: one
        {"a\xF0\x9F\x98z", "a" + r + "z"},
        {"\xFF", r},
        {"\xC3\x28", r + "("},
        {"\xED\xA0\x80", r + r + r},        // a surrogate is three
        {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
        {"\xC0\xAF", r + r},                // overlong
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vantle::utf8::to_valid(c.bytes), c.text) << testing::PrintToString(c.bytes);
        EXPECT_EQ(vantle::utf8::is_valid(c.bytes), c.bytes == c.text) << testing::PrintToString(c.bytes);
        // The page policy's sanitizer is the same helper.
        EXPECT_EQ(vantle::config::sanitize_utf8(c.bytes), c.text);
    }
}

}  // namespace
