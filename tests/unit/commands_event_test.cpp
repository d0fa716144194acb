// The events a window sends its page: their names and payloads in physical pixels, and the
// scope a drop opens.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/shell/commands/event_commands.hpp"

namespace {

using vantle::shell::Json;
namespace events = vantle::shell::commands::page_events;
using vantle::shell::commands::PageEvent;

// Sizes, positions and drag points are multiplied by the given scale into physical pixels. For
// example, resized({400, 300}, 2) gives 800 by 600 and moved({-10, 20}, 2) gives -20, 40.
// scale_changed scales its size by its own factor, so 3 turns 100 by 50 into 300 by 150. Events
// that carry no data have a null payload.
TEST(PageEvents, NamesAndPayloads) {
    // The second path ends in a byte that is not valid UTF-8 on its own, so the payload text
    // carries a replacement character in its place.
    const std::vector<std::string> paths{"/tmp/a.txt", "/tmp/caf\xe9"};
    struct Case {
        PageEvent event;
        const char* name;
        Json payload;
    } cases[] = {
        {events::resized({400, 300}, 2), "vantle://resize", {{"width", 800}, {"height", 600}}},
        {events::moved({-10, 20}, 2), "vantle://move", {{"x", -20}, {"y", 40}}},
        {events::focused(), "vantle://focus", nullptr},
        {events::blurred(), "vantle://blur", nullptr},
        {events::scale_changed(3, {100, 50}), "vantle://scale-change", {{"scaleFactor", 3}, {"size", {{"width", 300}, {"height", 150}}}}},
        {events::theme_changed(true), "vantle://theme-change", "dark"},
        {events::theme_changed(false), "vantle://theme-change", "light"},
        {events::close_requested(), "vantle://close-requested", nullptr},
        {events::drag_entered(nullptr, {5, 6}, 2), "vantle://drag-enter", {{"paths", Json::array()}, {"position", {{"x", 10}, {"y", 12}}}}},
        {events::drag_entered(&paths, {5, 6}, 1), "vantle://drag-enter",
         {{"paths", {"/tmp/a.txt", "/tmp/caf\xef\xbf\xbd"}}, {"position", {{"x", 5}, {"y", 6}}}}},
        {events::drag_over({7, 8}, 2), "vantle://drag-over", {{"position", {{"x", 14}, {"y", 16}}}}},
        {events::drag_left(), "vantle://drag-leave", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.event.name, c.name);
        EXPECT_EQ(c.event.payload, c.payload) << c.name;
    }
}

TEST(PageEvents, ADropOpensTheScopeForThePathsAsTheyAre) {
    const auto dir = std::filesystem::temp_directory_path() / "vantle-drop-test";
    std::filesystem::create_directories(dir / "folder");
    const std::string folder = (dir / "folder").string(), odd = (dir / "caf\xe9.txt").string();
    vantle::config::ScopeExtensions picked;
    // dropped takes no scale factor, so the position 30, 40 passes through unchanged. It adds each
    // path to picked exactly as given, while the payload shows the page the replaced text.
    auto event = events::dropped(picked, {folder, odd}, {30, 40});
    EXPECT_EQ(event.name, "vantle://drag-drop");
    EXPECT_EQ(event.payload, (Json{{"paths", {folder, (dir / "caf\xef\xbf\xbd.txt").string()}}, {"position", {{"x", 30}, {"y", 40}}}}));
    EXPECT_TRUE(picked.covers(folder + "/inside.txt")) << "a dropped folder opens what lies below it";
    EXPECT_TRUE(picked.covers(odd));
    EXPECT_FALSE(picked.covers(odd + "/below")) << "a dropped file is no folder";
    EXPECT_FALSE(picked.covers((dir / "caf\xef\xbf\xbd.txt").string()));
    std::filesystem::remove_all(dir);
}

}  // namespace

#include "src/shell/commands/page_wire.hpp"

namespace {

namespace wire = vantle::shell::commands;

TEST(PageWire, TheTextsTheCarrierReads) {
    // answer_text keeps the id's JSON type, the string "7" against the number 8. The value's keys
    // come out sorted and compact. command_failure with no detail leaves off the colon and detail.
    EXPECT_EQ(wire::answer_text("7", true, Json{{"b", 1}, {"a", 2}}), R"({"id":"7","ok":true,"value":{"a":2,"b":1}})");
    EXPECT_EQ(wire::answer_text(8, false, "no"), R"({"id":8,"ok":false,"value":"no"})");
    EXPECT_EQ(wire::callback_text(3, nullptr), R"({"data":null,"id":3})");
    EXPECT_EQ(wire::command_failure("boom"), "the command failed: boom");
    EXPECT_EQ(wire::command_failure(), "the command failed");
    // A literal a script can hold whatever the text: quotes, line ends and non-ASCII escaped.
    EXPECT_EQ(wire::script_string("a\"b\n砚</script>"), R"("a\"b\n\u781a</script>")");
}

TEST(PageWire, ChannelMessagesKeepTheTextTheyWereSentAs) {
    // The message's own keys stay in the order its sender wrote them.
    EXPECT_EQ(wire::channel_message_text(4, 0, R"({"b":1,"a":[2]})"), R"({"id":4,"data":{"index":0,"message":{"b":1,"a":[2]}}})");
    // channel_message_text inserts the message text as given, without parsing it again, so the
    // sender's key order survives. The id is printed in full even at the largest 64-bit unsigned
    // value.
    EXPECT_EQ(wire::channel_message_text(18446744073709551615u, 7, "null"),
              R"({"id":18446744073709551615,"data":{"index":7,"message":null}})");
}

TEST(PageWire, TheCallAfterTheDocumentsToken) {
    // call_after_token drops exactly kDocumentTokenLength leading characters and returns the rest.
    // It returns empty when nothing follows, including for input shorter than a token. Any token
    // of the right length works here: the prefix is not compared with a document's token.
    const std::string token(vantle::shell::kDocumentTokenLength, 'a');
    EXPECT_EQ(wire::call_after_token(token + R"({"id":1})"), R"({"id":1})");
    EXPECT_EQ(wire::call_after_token(token), "");
    EXPECT_EQ(wire::call_after_token(token.substr(1)), "");
    EXPECT_EQ(wire::call_after_token(""), "");
}

TEST(PageWire, ScriptsThatReachTheCarrierCarryTheirTextsAsLiterals) {
    // If the page has already defined __vantleDocument, the token is passed to it. Otherwise the
    // token is stored in __vantleToken for later.
    EXPECT_EQ(wire::token_script("0f"), R"(window.__vantleDocument ? window.__vantleDocument("0f") : (window.__vantleToken = "0f");)");
    // A detail that would end the script's string or statement stays inside its literal.
    EXPECT_EQ(wire::callback_script("0f", R"(x");alert(1)//)"),
              R"(window.__vantleCallback && window.__vantleCallback("0f", "x\");alert(1)//");)");
}

// When an exception escapes the command, the call is rejected with command_failure's text. A
// thrown value that is not an exception gives no detail. If the command had already answered, that
// answer stands and only the report is made. The reporter receives the command name and the
// exception's text, or "unknown error" when there is none.
TEST(PageWire, ACommandThatThrowsIsRejectedAndReportedOnce) {
    struct Case {
        const char* what;
        std::function<void(vantle::shell::Invoke&)> command;
        std::string answer;
        std::string reported;  // empty: nothing
    };
    const Case cases[] = {
        {"an exception", [](auto&) { throw std::runtime_error("boom"); }, "false \"the command failed: boom\"",
         "plugin:x|y: boom"},
        {"anything else", [](auto&) { throw 3; }, "false \"the command failed\"", "plugin:x|y: unknown error"},
        {"after an answer", [](auto& call) { call.resolve(1); throw std::runtime_error("late"); }, "true 1",
         "plugin:x|y: late"},
        {"no throw", [](auto& call) { call.resolve(2); }, "true 2", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> answers;
        auto call = std::make_shared<vantle::shell::Invoke>("plugin:x|y", Json::object(), "main", nullptr,
                                                            [&](bool ok, Json value) {
                                                                answers.push_back((ok ? "true " : "false ") + value.dump());
                                                            });
        std::string reported;
        wire::route_rejecting_throws(call, [&] { c.command(*call); },
                                     [&](const char* name, const char* what) { reported = std::string(name) + ": " + what; });
        // Exactly one answer per case: a call that resolved and then threw is not answered a
        // second time.
        EXPECT_EQ(answers, std::vector<std::string>{c.answer});
        EXPECT_EQ(reported, c.reported);
    }
}

}  // namespace
