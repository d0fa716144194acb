/*
 * Checks, repairs and truncates UTF-8 text with one shared decoder. step reads the sequence at a
 * position and returns how many bytes it covers and whether it is well-formed. is_valid stops at
 * the first bad step, to_valid copies good steps and replaces each bad one with U+FFFD, and
 * first_characters counts steps.
 */
#include "config/utf8.hpp"

namespace vantle::utf8 {
namespace {

struct Step {
    std::size_t length;  // bytes taken: the whole sequence, or its longest well-formed start
    bool valid;
};

// The well-formed byte sequences of UTF-8, without overlong forms, surrogates or values past
// U+10FFFF.
Step step(std::string_view s, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {1, true};
    std::size_t length = 0;
    // Narrowing the second-byte range per lead byte is what excludes overlong forms, surrogates
    // and values past U+10FFFF; for example, ED A0 80 fails at k=1 because A0 exceeds 9F.
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // C0, C1, F5 to FF and stray continuation bytes 80 to BF are each one ill-formed byte.
        return {1, false};
    }
    for (std::size_t k = 1; k < length; ++k) {
        // A sequence cut short by the end, such as E2 82 at the end, returns {2, false}, so the
        // whole well-formed start becomes a single U+FFFD.
        if (at + k >= s.size()) return {k, false};
        const unsigned char b = byte(at + k);
        const bool in_range = k == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        if (!in_range) return {k, false};
    }
    return {length, true};
}

}  // namespace

bool is_valid(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const Step s = step(bytes, i);
        if (!s.valid) return false;
        i += s.length;
    }
    return true;
}

std::string to_valid(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Step s = step(bytes, i);
        if (s.valid)
            out.append(bytes.substr(i, s.length));
        else
            out.append("\xEF\xBF\xBD");
        i += s.length;
    }
    return out;
}

std::string_view first_characters(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    // On ill-formed input, each ill-formed part counts as one character.
    for (std::size_t n = 0; n < count && i < text.size(); ++n) i += step(text, i).length;
    return text.substr(0, i);
}

}  // namespace vantle::utf8
