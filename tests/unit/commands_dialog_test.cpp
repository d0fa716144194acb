// The dialog command rules against the in-memory dialogs: what the box or chooser is asked to
// show, the answers once the user closes it, and the file-system scope opened for what is
// picked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "src/shell/commands/dialog_commands.hpp"
#include "src/shell/memory/dialogs.hpp"
#include "tests/unit/facility_fixture.hpp"

namespace {

using vantle::shell::Invoke;
using vantle::shell::Json;
namespace commands = vantle::shell::commands;
using vantle::config::ScopeExtensions;
using vantle::shell::memory::MemoryDialogSystem;

// A call whose answer comes later: the dialog stays open until the test answers it.
struct Pending {
    // The promise is shared because the answer callback keeps its own copy, and this Pending is
    // returned by value from call(). The future can be read only once, so answer.get() is called
    // once per call.
    std::shared_ptr<std::promise<std::pair<bool, Json>>> promise = std::make_shared<std::promise<std::pair<bool, Json>>>();
    std::future<std::pair<bool, Json>> answer = promise->get_future();
    std::shared_ptr<Invoke> call;
    // Checks without waiting: ready means the Invoke's callback has already run.
    bool answered() { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
};

// Each test gets a fresh facility table, fresh in-memory dialogs and a fresh picked-path scope,
// which the constructor wires together. dir is unique per random seed and test name, and the
// destructor removes it.
struct DialogCommands : ::testing::Test {
    std::shared_ptr<vantle::shell::memory::MemoryApp> app = host_test::make_app();
    vantle::shell::Facilities facilities;
    std::shared_ptr<MemoryDialogSystem> dialogs = std::make_shared<MemoryDialogSystem>();
    std::shared_ptr<ScopeExtensions> picked = std::make_shared<ScopeExtensions>();
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("vantle-dialog-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());

    DialogCommands() {
        // The last argument gives the default box title and OK label. The MessageBoxes cases
        // expect these whenever the call gives none or gives a non-string.
        commands::add_dialog_commands(facilities, dialogs, picked, {"砚澜助手", "确定"});
        std::filesystem::create_directories(dir / "folder");
        std::ofstream(dir / "a.txt") << "a";
    }
    ~DialogCommands() override { std::filesystem::remove_all(dir); }

    // Builds an Invoke that answers into the Pending's promise, then runs the command registered
    // under name. The result of facilities.find(name) is dereferenced without a check, so name
    // must already be registered.
    Pending call(const std::string& name, Json args, const std::string& window = "main") {
        Pending p;
        auto promise = p.promise;
        p.call = std::make_shared<Invoke>(name, std::move(args), window, app, [promise](bool ok, Json value) {
            promise->set_value({ok, std::move(value)});
        });
        (*facilities.find(name))(p.call, {});
        return p;
    }
};

TEST_F(DialogCommands, MessageBoxes) {
    struct Case {
        Json args;
        const char* title;
        const char* ok;
        commands::MessageKind kind;
    } cases[] = {
        {{{"message", "已保存"}}, "砚澜助手", "确定", commands::MessageKind::Info},
        {{{"message", "m"}, {"title", "T"}, {"okLabel", "好"}, {"kind", "warning"}}, "T", "好", commands::MessageKind::Warning},
        {{{"message", "m"}, {"kind", "error"}}, "砚澜助手", "确定", commands::MessageKind::Error},
        {{{"message", "m"}, {"kind", "question"}, {"title", 3}, {"okLabel", nullptr}}, "砚澜助手", "确定",
         commands::MessageKind::Info},
    };
    std::size_t index = 0;
    // Title and okLabel are used only when they are strings; 3 and null fall back to the defaults.
    // A kind outside info, warning and error, such as "question", becomes Info.
    for (const auto& c : cases) {
        auto p = call("plugin:dialog|message", c.args, "settings");
        ASSERT_EQ(dialogs->messages().size(), index + 1) << c.args.dump();
        const auto box = dialogs->messages()[index];
        EXPECT_EQ(box.window, "settings");
        EXPECT_EQ(box.message, c.args["message"]);
        EXPECT_EQ(box.title, c.title);
        EXPECT_EQ(box.ok_label, c.ok);
        EXPECT_EQ(box.kind, c.kind);
        // The call stays pending while its box is open. Closing box number index is what answers
        // it, and the answer is true.
        EXPECT_FALSE(p.answered()) << "answered before the box was closed";
        dialogs->close_message(index++);
        ASSERT_TRUE(p.answered());
        EXPECT_EQ(p.answer.get(), (std::pair<bool, Json>{true, true}));
    }
}

TEST_F(DialogCommands, AMessageIsText) {
    // A missing, non-string or null message, or args that are not an object, is rejected at once
    // with the argument error. No box is recorded.
    for (Json args : {Json::object(), Json{{"message", 5}}, Json{{"message", nullptr}}, Json::array()}) {
        auto p = call("plugin:dialog|message", args);
        ASSERT_TRUE(p.answered()) << args.dump();
        EXPECT_EQ(p.answer.get(), (std::pair<bool, Json>{false, "invalid args `message` for command `plugin:dialog|message`: expected a string"}));
    }
    EXPECT_TRUE(dialogs->messages().empty());
}

// A defaultPath naming an existing folder starts the chooser in it. One naming a file starts in
// the file's folder and, for save only, proposes the file's name. A bare name proposes that name
// with no folder. multiple counts only for open and only when it is the boolean true. directory
// turns open into OpenFolder but leaves save as Save.
TEST_F(DialogCommands, WhatTheChooserIsAskedFor) {
    const std::string folder = (dir / "folder").string(), file = (dir / "a.txt").string();
    struct Case {
        const char* command;
        Json args;
        commands::ChooserAction action;
        bool multiple;
        std::optional<std::string> start_folder, start_name;
    } cases[] = {
        {"open", Json::object(), commands::ChooserAction::OpenFiles, false, std::nullopt, std::nullopt},
        {"open", {{"multiple", true}, {"defaultPath", folder}}, commands::ChooserAction::OpenFiles, true, folder, std::nullopt},
        {"open", {{"directory", true}, {"multiple", "yes"}}, commands::ChooserAction::OpenFolder, false, std::nullopt, std::nullopt},
        {"open", {{"defaultPath", file}}, commands::ChooserAction::OpenFiles, false, dir.string(), std::nullopt},
        {"save", {{"defaultPath", file}, {"multiple", true}}, commands::ChooserAction::Save, false, dir.string(), "a.txt"},
        {"save", {{"defaultPath", "new.txt"}}, commands::ChooserAction::Save, false, std::nullopt, "new.txt"},
        {"save", {{"directory", true}}, commands::ChooserAction::Save, false, std::nullopt, std::nullopt},
    };
    std::size_t index = 0;
    for (const auto& c : cases) {
        auto p = call(std::string("plugin:dialog|") + c.command, c.args);
        ASSERT_EQ(dialogs->choosers().size(), index + 1);
        const auto chooser = dialogs->choosers()[index++];
        const std::string what = std::string(c.command) + " " + c.args.dump();
        EXPECT_EQ(chooser.action, c.action) << what;
        EXPECT_EQ(chooser.multiple, c.multiple) << what;
        // Overwrite confirmation is requested exactly when the chooser saves.
        EXPECT_EQ(chooser.confirm_overwrite, c.action == commands::ChooserAction::Save) << what;
        EXPECT_EQ(chooser.folder, c.start_folder) << what;
        EXPECT_EQ(chooser.name, c.start_name) << what;
        EXPECT_EQ(chooser.window, "main");
    }
}

TEST_F(DialogCommands, Filters) {
    // Only object entries become filters, so the string entry is dropped. Non-string extensions
    // are skipped, and each kept extension becomes "*." + extension. An object whose extensions is
    // not an array keeps an empty name and no patterns.
    call("plugin:dialog|open", {{"title", "选择图片"},
                                {"filters", Json::array({Json{{"name", "图片"}, {"extensions", {"png", 7, "jpg"}}}, "not a filter",
                                                         Json{{"extensions", "png"}}})}});
    const auto chooser = dialogs->choosers().at(0);
    EXPECT_EQ(chooser.title, "选择图片");
    ASSERT_EQ(chooser.filters.size(), 2u);
    EXPECT_EQ(chooser.filters[0].name, "图片");
    EXPECT_EQ(chooser.filters[0].patterns, (std::vector<std::string>{"*.png", "*.jpg"}));
    EXPECT_EQ(chooser.filters[1].name, "");
    EXPECT_TRUE(chooser.filters[1].patterns.empty());
}

// Cancel (nullopt) always answers null. A single open answers its one path, or null for an empty
// pick. multiple answers an array, which is empty when nothing was chosen. A save path that is not
// UTF-8 reaches the page with its bad byte replaced.
TEST_F(DialogCommands, AnswersOpenTheScopeForWhatWasPicked) {
    const std::string a = (dir / "a.txt").string(), folder = (dir / "folder").string();
    const std::string not_utf8 = (dir / "caf\xe9.txt").string();
    struct Case {
        const char* command;
        Json args;
        std::optional<std::vector<std::string>> chosen;
        Json answer;
    } cases[] = {
        {"open", Json::object(), std::nullopt, nullptr},
        {"open", {{"multiple", true}}, std::nullopt, nullptr},
        {"open", Json::object(), std::vector<std::string>{a}, a},
        {"open", {{"multiple", true}}, std::vector<std::string>{a, folder}, Json{a, folder}},
        {"open", {{"multiple", true}}, std::vector<std::string>{}, Json::array()},
        {"open", Json::object(), std::vector<std::string>{}, nullptr},
        {"open", {{"directory", true}}, std::vector<std::string>{folder}, folder},
        {"save", Json::object(), std::vector<std::string>{not_utf8}, (dir / "caf\xef\xbf\xbd.txt").string()},
    };
    std::size_t index = 0;
    for (const auto& c : cases) {
        auto p = call(std::string("plugin:dialog|") + c.command, c.args);
        EXPECT_FALSE(p.answered());
        // answer_chooser stands for the user closing chooser number index, either with these paths
        // or, when given nullopt, by cancelling.
        dialogs->answer_chooser(index++, c.chosen);
        ASSERT_TRUE(p.answered());
        EXPECT_EQ(p.answer.get(), (std::pair<bool, Json>{true, c.answer})) << c.args.dump();
    }
    // picked collects paths across all the cases. A file is covered alone and a folder together
    // with everything below it. The non-UTF-8 path is covered by its real bytes, while the
    // replaced text the page saw is not.
    EXPECT_TRUE(picked->covers(a));
    EXPECT_TRUE(picked->covers(folder + "/inside.txt")) << "a picked folder opens what lies below it";
    EXPECT_FALSE(picked->covers((dir / "b.txt").string())) << "nothing beside what was picked";
    EXPECT_TRUE(picked->covers(not_utf8)) << "the scope opens the path as it really is";
    EXPECT_FALSE(picked->covers((dir / "caf\xef\xbf\xbd.txt").string())) << "not the text the page was shown";
}

}  // namespace
