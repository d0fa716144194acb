// The bridge's side of a page message: who sent it (the document's token) and what it says
// (read within limits), and the JSON text of answers.
#include <gtest/gtest.h>

#include <string>

#include "src/shell/bridge.hpp"

namespace {

using namespace vantle::shell;
using vantle::config::Origin;

// nested(depth) writes depth opening brackets and then depth closing ones. For example, nested(3)
// is "[[[]]]". The result is a well-formed nest exactly depth levels deep with nothing inside it.
std::string nested(std::size_t depth, char open = '[', char close = ']') {
    return std::string(depth, open) + std::string(depth, close);
}

// Puts the argument text, unchanged, in as the "value" of the call's args object. The call's own
// object and args add two levels above whatever args holds. A malformed args text therefore makes
// the whole message malformed.
std::string call_with_args(const std::string& args) {
    return R"({"id":7,"cmd":"plugin:app|version","args":{"value":)" + args + "}}";
}

// The id keeps its JSON type: a number here, a string in the loop below. Args are compared as
// parsed JSON, so non-ASCII text inside them must come through parsing unchanged.
TEST(BridgeMessage, ReadsTheCallsShape) {
    auto parsed = parse_bridge_message(R"({"id":3,"cmd":"show_main_window","args":{"a":[1,{"b":"砚"}]}})");
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed->id, 3);
    EXPECT_EQ(parsed->cmd, "show_main_window");
    EXPECT_EQ(parsed->args, Json::parse(R"({"a":[1,{"b":"砚"}]})"));

    // no args, or args that are no object: an empty object
    for (const char* text : {R"({"id":"x","cmd":"c"})", R"({"id":1,"cmd":"c","args":[1]})",
                             R"({"id":1,"cmd":"c","args":null})"}) {
        // Each of these texts is a valid call. A string id is accepted, and args that are missing,
        // an array or null all become an empty object instead of a refusal.
        auto p = parse_bridge_message(text);
        ASSERT_TRUE(p.ok()) << text;
        EXPECT_EQ(p->args, Json::object()) << text;
    }
}

// Each refusal names the first rule the text breaks, checked in order. The text must be JSON (a
// complete object followed by trailing text still counts as not JSON), then an object, then have
// an id, then have a string cmd. An id that is an object counts as no id.
TEST(BridgeMessage, RefusesWhatIsNoCall) {
    const struct {
        std::string text;
        std::string refusal;
    } cases[] = {
        {"", "invalid call: the message is not JSON"},
        {"{", "invalid call: the message is not JSON"},
        {R"({"id":1,"cmd":"c"} x)", "invalid call: the message is not JSON"},
        {"[1,2]", "invalid call: the message is not an object"},
        {R"({"cmd":"c"})", "invalid call: the message has no id"},
        {R"({"id":{"deep":[1]},"cmd":"c"})", "invalid call: the message has no id"},
        {R"({"id":1})", "invalid call: the message names no command"},
        {R"({"id":1,"cmd":5})", "invalid call: the message names no command"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_bridge_message(c.text);
        ASSERT_FALSE(parsed.ok()) << c.text;
        EXPECT_EQ(parsed.error().message, c.refusal) << c.text;
    }
}

// With the default limits, args may hold max_depth - 2 levels, because the message object and args
// take two. The refusal text names 128, and that default leaves 126.
TEST(BridgeMessage, DeepNestingIsRefusedBeforeAnythingIsBuilt) {
    const MessageLimits limits;
    // The message's own object is one level, "args" another: arguments may nest 126 deeper.
    EXPECT_TRUE(parse_bridge_message(call_with_args(nested(limits.max_depth - 2))).ok());
    // Tests one level past the allowance, then far past it, for arrays and for objects. The same
    // refusal comes back each time, so depth is judged on the raw text before a value is built.
    for (std::size_t depth : {limits.max_depth - 1, std::size_t(1000), std::size_t(100000)}) {
        for (auto [open, close] : {std::pair{'[', ']'}, std::pair{'{', '}'}}) {
            std::string args = nested(depth, open, close);
            if (open == '{') {
                // objects need keys: {"k":{"k":...}}
                args.clear();
                // For depth 3 this builds {"k":{"k":{"k":0}}}: three keys that each open an
                // object, a 0 at the bottom, and three closing braces.
                for (std::size_t i = 0; i < depth; ++i) args += R"({"k":)";
                args += "0" + std::string(depth, '}');
            }
            auto parsed = parse_bridge_message(call_with_args(args));
            ASSERT_FALSE(parsed.ok()) << depth << open;
            EXPECT_EQ(parsed.error().message, "invalid call: its arguments nest deeper than 128 levels");
        }
    }
    // An unclosed nest is refused just the same, before the parser sees it.
    auto parsed = parse_bridge_message(R"({"id":1,"cmd":"c","args":{"v":)" + std::string(200000, '['));
    // The 200000 brackets are never closed. The depth count passes the limit while scanning, so
    // the refusal is about depth and not about malformed JSON.
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message, "invalid call: its arguments nest deeper than 128 levels");
}

TEST(BridgeMessage, BracketsInTextsAreNoNesting) {
    // The value is one JSON string: 5000 '[' characters, an escaped quote, then 5000 '{'
    // characters. Depth counting has to skip string contents and escaped quotes, or this would far
    // exceed the limit. Decoded, the string holds 5000 + 1 + 5000 = 10001 characters.
    const std::string text = "\"" + std::string(5000, '[') + "\\\"" + std::string(5000, '{') + "\"";
    auto parsed = parse_bridge_message(call_with_args(text));
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed->args["value"].get<std::string>().size(), 10001u);

    const struct {
        const char* text;
        std::size_t depth;
    } cases[] = {
        {"", 0}, {"1", 0}, {"[]", 1}, {"[[],[[]]]", 3}, {R"(["]]]]","[[[["])", 1},
        {R"({"a\"[[":[{}]})", 3}, {R"("\\"[[)", 2}, {"]]]][", 1},
    };
    // json_depth counts bracket nesting outside strings. In "]]]][" the stray closers do not push
    // the count below zero, so the result is 1. In {"a\"[[":[{}]} the escaped quote keeps the
    // brackets inside the key, which leaves the object, the array and the inner object: 3. In
    // "\\"[[ the escaped backslash lets the next quote end the string, so both brackets after it
    // count: 2.
    for (const auto& c : cases) EXPECT_EQ(json_depth(c.text, 100), c.depth) << c.text;
    // With a limit of 10, a 50-deep nest reports 11. Counting stops one level past the limit, so
    // the result only shows that the limit was crossed, not the true depth.
    EXPECT_EQ(json_depth(nested(50), 10), 11u);
}

TEST(BridgeMessage, ALargeMessageIsRefusedByItsSize) {
    MessageLimits limits;
    limits.max_bytes = 1000;
    // With max_bytes at 1000, a 900-character value plus the call's wrapping still fits. A
    // 1000-character value alone puts the text over the limit. The refusal message quotes the
    // configured limit, not a fixed number.
    const std::string fits = call_with_args("\"" + std::string(900, 'x') + "\"");
    ASSERT_LE(fits.size(), 1000u);
    EXPECT_TRUE(parse_bridge_message(fits, limits).ok());
    auto parsed = parse_bridge_message(call_with_args("\"" + std::string(1000, 'x') + "\""), limits);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message, "invalid call: the message is larger than 1000 bytes");
}

// A caller text is the document token followed directly by the call. caller() finds a caller only
// when that prefix matches the token from the latest commit.
TEST(DocumentTrust, OnlyTheCurrentDocumentsTokenCalls) {
    DocumentTrust trust;
    // Before any commit there is no token, so even a prefix of the right length made of zeros
    // matches nobody.
    EXPECT_FALSE(trust.caller(std::string(kDocumentTokenLength, '0') + "{}").has_value()) << "no document yet";

    const std::string first = trust.commit("https://example.com/page", "text/html");
    ASSERT_EQ(first.size(), kDocumentTokenLength);
    // A token is kDocumentTokenLength characters, all lowercase hexadecimal digits.
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    auto remote = trust.caller(first + "{}");
    ASSERT_TRUE(remote.has_value());
    // Documents are numbered from 1 in commit order. A remote address gives a non-local origin
    // that keeps the full URL.
    EXPECT_EQ(remote->document, 1u);
    EXPECT_FALSE(remote->origin.is_local());
    EXPECT_EQ(remote->origin.url, "https://example.com/page");

    // The remote page's load ends in the app's own page: its token no longer calls at all.
    const std::string second = trust.commit("app://localhost/index.html", "text/html");
    EXPECT_NE(second, first);
    EXPECT_FALSE(trust.caller(first + "{}").has_value());
    auto local = trust.caller(second + R"({"id":1})");
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(local->document, 2u);
    EXPECT_TRUE(local->origin.is_local());
    // current() reports the number of the latest committed document.
    EXPECT_EQ(trust.current(), 2u);

    // Too short, or one digit off, is nobody.
    EXPECT_FALSE(trust.caller(second.substr(0, kDocumentTokenLength - 1)).has_value());
    std::string off = second;
    // Changes only the last character, to 'b' if it was 'a' and otherwise to 'a'. The length stays
    // the same, so the refusal shows that every character of the token is compared, not just its
    // start.
    off[kDocumentTokenLength - 1] = off[kDocumentTokenLength - 1] == 'a' ? 'b' : 'a';
    EXPECT_FALSE(trust.caller(off + "{}").has_value());
}

TEST(DocumentTrust, OnlyHtmlPagesOfTheAppAreLocal) {
    const struct {
        const char* address;
        const char* mime;
        bool local;
    } cases[] = {
        {"app://localhost/index.html", "text/html", true},
        {"app://localhost/chat", "text/html", true},
        {"app://localhost/pic.svg", "image/svg+xml", false},
        {"app://localhost/doc.xml", "application/xml", false},
        {"app://localhost/page.xhtml", "application/xhtml+xml", false},
        {"app://localhost/index.html", "", false},
        {"app://localhostx/index.html", "text/html", false},
        {"app://localhost.evil/index.html", "text/html", false},
        {"http://localhost/index.html", "text/html", false},
        {"about:blank", "text/html", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_app_page(c.address, c.mime), c.local) << c.address << " " << c.mime;
        DocumentTrust trust;
        const std::string token = trust.commit(c.address, c.mime);
        // caller() with the bare token and no call after it still yields the caller, so the token
        // alone is enough to read the origin.
        EXPECT_EQ(trust.caller(token)->origin.is_local(), c.local) << c.address;
    }
}

TEST(BridgeMessage, AnswersAreValidTextWhateverTheirBytes) {
    // A file name that is not UTF-8: each ill-formed part is one U+FFFD, as everywhere else.
    Json answer{{"id", 1}, {"ok", true}};
    // The first path holds a truncated multi-byte sequence, and another ill-formed byte starts a
    // key. The check below shows that each becomes one replacement character, in a value and in a
    // key alike, while the valid non-ASCII path passes through unchanged.
    answer["value"]["paths"] = Json::array({"/home/u/a\xF0\x9F\x98.txt", "/ok/砚"});
    answer["\xFF" "key"] = "x";
    const std::string text = json_text(answer);
    // Json::parse must accept the output, so json_text replaces ill-formed bytes instead of
    // failing on them.
    const Json back = Json::parse(text);
    EXPECT_EQ(back["value"]["paths"][0], "/home/u/a\xEF\xBF\xBD.txt");
    EXPECT_EQ(back["value"]["paths"][1], "/ok/砚");
    EXPECT_TRUE(back.contains("\xEF\xBF\xBD" "key"));
    // json_text writes compact text with no spaces.
    EXPECT_EQ(json_text(Json{{"a", "b"}}), R"({"a":"b"})");
}

}  // namespace
