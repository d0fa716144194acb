// The image command rules against the in-memory decoder: pictures built, decoded and read
// from files, their resource ids per window, and the argument errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "src/shell/commands/image_commands.hpp"
#include "src/shell/facilities/common.hpp"
#include "src/shell/memory/dialogs.hpp"
#include "tests/unit/facility_fixture.hpp"

namespace {

using facility_test::Answer;
using facility_test::shown;
using vantle::shell::Json;
namespace commands = vantle::shell::commands;
namespace fac = vantle::shell::facilities;

// The bridge's argument error, spelled out as the page reads it.
std::string error_of(const char* command, const char* key, const std::string& why) {
    return std::string("invalid args `") + key + "` for command `plugin:image|" + command + "`: " + why;
}

// The constructor teaches the decoder one picture, 1 wide and 2 high, for the bytes in file. It
// then registers the image commands over the shared resource table and picked scope. The cases
// below show that other bytes fail as an unknown format.
struct ImageCommands : ::testing::Test {
    facility_test::Harness h;
    std::shared_ptr<fac::ResourceTable> resources = std::make_shared<fac::ResourceTable>();
    std::shared_ptr<vantle::config::ScopeExtensions> picked = std::make_shared<vantle::config::ScopeExtensions>();
    vantle::shell::memory::MemoryPictureDecoder decoder;
    const std::vector<std::uint8_t> file{0x89, 'P', 'N', 'G'};

    ImageCommands() {
        commands::OwnedPicture red;
        red.width = 1;
        red.height = 2;
        // Two pixels of four bytes each, the second at alpha 128: 1 × 2 × 4 = 8 values.
        red.rgba = {255, 0, 0, 255, 255, 0, 0, 128};
        decoder.know(file, red);
        commands::add_image_commands(h.facilities, resources, picked, decoder.function());
    }
    Answer image(const std::string& command, Json args, const std::string& window = "main") {
        return h.call("plugin:image|" + command, std::move(args), window);
    }
};

// Each side must be an integer from 1 to 65536; 0, 65537, -1, 1.5 and a missing width all fail.
// rgba must be an array of exactly width × height × 4 values from 0 to 255, and a string is
// refused. 65536 by 65536 passes the side check, but it needs 65536 × 65536 × 4 = 17179869184
// values, so four values fail the byte check.
TEST_F(ImageCommands, NewPicturesAreCheckedAndReadBack) {
    const std::string sides = "expected width and height from 1 to 65536";
    const std::string bytes = "expected width x height x 4 bytes";
    struct Case {
        Json args;
        std::string error;  // none: made
    } cases[] = {
        {{{"width", 1}, {"height", 1}, {"rgba", {1, 2, 3, 4}}}, ""},
        {{{"width", 2}, {"height", 1}, {"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}}, ""},
        {{{"width", 0}, {"height", 1}, {"rgba", Json::array()}}, error_of("new", "width", sides)},
        {{{"width", 1}, {"height", 65537}, {"rgba", Json::array()}}, error_of("new", "height", sides)},
        {{{"width", -1}, {"height", 1}, {"rgba", {1, 2, 3, 4}}}, error_of("new", "width", sides)},
        {{{"width", 1.5}, {"height", 1}, {"rgba", {1, 2, 3, 4}}}, error_of("new", "width", sides)},
        {{{"height", 1}, {"rgba", {1, 2, 3, 4}}}, error_of("new", "width", sides)},
        {{{"width", 1}, {"height", 1}, {"rgba", {1, 2, 3}}}, error_of("new", "rgba", bytes)},
        {{{"width", 1}, {"height", 1}, {"rgba", {1, 2, 3, 256}}}, error_of("new", "rgba", bytes)},
        {{{"width", 1}, {"height", 1}, {"rgba", {1, 2, 3, -4}}}, error_of("new", "rgba", bytes)},
        {{{"width", 1}, {"height", 1}, {"rgba", "AQIDBA=="}}, error_of("new", "rgba", bytes)},
        {{{"width", 65536}, {"height", 65536}, {"rgba", {1, 2, 3, 4}}}, error_of("new", "rgba", bytes)},
    };
    for (const auto& c : cases) {
        auto a = image("new", c.args);
        if (!c.error.empty()) {
            EXPECT_FALSE(a.ok) << c.args.dump();
            EXPECT_EQ(a.value, c.error) << c.args.dump();
            continue;
        }
        // A made picture answers an unsigned resource id. rgba and size then read back exactly
        // what was given.
        ASSERT_TRUE(a.ok && a.value.is_number_unsigned()) << shown(a);
        EXPECT_EQ(image("rgba", {{"rid", a.value}}).value, c.args["rgba"]);
        EXPECT_EQ(image("size", {{"rid", a.value}}).value, (Json{{"width", c.args["width"]}, {"height", c.args["height"]}}));
    }
}

TEST_F(ImageCommands, FromBytesDecodes) {
    auto made = image("from_bytes", {{"bytes", file}});
    ASSERT_TRUE(made.ok) << shown(made);
    EXPECT_EQ(image("size", {{"rid", made.value}}).value, (Json{{"width", 1}, {"height", 2}}));
    EXPECT_EQ(image("rgba", {{"rid", made.value}}).value, (Json{255, 0, 0, 255, 255, 0, 0, 128}));

    struct Case {
        Json args;
        std::string error;
    } cases[] = {
        {{{"bytes", {1, 2, 3}}}, "could not read the picture: unknown format"},
        {{{"bytes", Json::array()}}, "could not read the picture: unknown format"},
        {{{"bytes", {1, 300}}}, error_of("from_bytes", "bytes", "expected a list of bytes")},
        {{{"bytes", "iVBO"}}, error_of("from_bytes", "bytes", "expected a list of bytes")},
        {Json::object(), error_of("from_bytes", "bytes", "expected a list of bytes")},
    };
    for (const auto& c : cases) {
        auto a = image("from_bytes", c.args);
        EXPECT_FALSE(a.ok) << c.args.dump();
        EXPECT_EQ(a.value, c.error) << c.args.dump();
    }
    // Only the decode at the top of the test holds a resource; the failed calls left nothing in
    // the table.
    EXPECT_EQ(resources->size(), 1u) << "nothing kept for a failed call";
}

TEST_F(ImageCommands, FromPathReadsRegularFiles) {
    // The process id in the folder name keeps test processes that run at the same time apart.
    const auto dir = std::filesystem::temp_directory_path() / ("vantle-image-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / "red.png", other = dir / "other.png";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    std::ofstream(other, std::ios::binary) << "nope";

    // A folder is no file: it is refused at once, as the file system's read refuses it.
    EXPECT_FALSE(image("from_path", {{"path", dir.string()}}).ok);
    auto made = image("from_path", {{"path", path.string()}});
    ASSERT_TRUE(made.ok) << shown(made);
    EXPECT_EQ(image("size", {{"rid", made.value}}).value, (Json{{"width", 1}, {"height", 2}}));
    auto undecodable = image("from_path", {{"path", other.string()}});
    // A file that can be read but not decoded fails with the decoder's error. For a missing file,
    // only the failure is checked, not its text.
    EXPECT_EQ(shown(undecodable), "rejected \"could not read the picture: unknown format\"");
    auto missing = image("from_path", {{"path", (dir / "gone.png").string()}});
    EXPECT_FALSE(missing.ok);
    // A path that is not a string is an argument error, raised before the file system is touched.
    EXPECT_EQ(image("from_path", {{"path", 5}}).value, error_of("from_path", "path", "expected a string"));
    std::filesystem::remove_all(dir);
}

TEST_F(ImageCommands, ResourceIdsBelongToTheirWindow) {
    auto made = image("new", {{"width", 1}, {"height", 1}, {"rgba", {1, 2, 3, 4}}});
    ASSERT_TRUE(made.ok);
    // A resource id is looked up together with the calling window. The id made in main is unknown
    // to settings, and id + 1 is unknown to main. A string, a missing rid and 2^32 are argument
    // errors instead, unlike a well-formed id that names nothing.
    struct Case {
        const char* command;
        Json args;
        const char* window;
        std::string error;
    } cases[] = {
        {"size", {{"rid", made.value}}, "settings", "no picture with this resource id"},
        {"rgba", {{"rid", made.value}}, "settings", "no picture with this resource id"},
        {"size", {{"rid", made.value.get<std::uint64_t>() + 1}}, "main", "no picture with this resource id"},
        {"size", {{"rid", "1"}}, "main", error_of("size", "rid", "expected a resource id")},
        {"rgba", {{"rid", 1ull << 32}}, "main", error_of("rgba", "rid", "expected a resource id")},
        {"rgba", Json::object(), "main", error_of("rgba", "rid", "expected a resource id")},
    };
    for (const auto& c : cases) {
        auto a = image(c.command, c.args, c.window);
        EXPECT_FALSE(a.ok) << c.command << " " << c.args.dump();
        EXPECT_EQ(a.value, c.error) << c.command << " " << c.args.dump();
    }
}

TEST_F(ImageCommands, AWindowHoldsAtMostItsShareOfResources) {
    const Json args{{"width", 1}, {"height", 1}, {"rgba", {1, 2, 3, 4}}};
    // Each window may hold kMaxPerOwner resources. The next one in the same window is rejected,
    // while another window keeps its own count.
    for (std::size_t i = 0; i < fac::ResourceTable::kMaxPerOwner; ++i) ASSERT_TRUE(image("new", args).ok);
    EXPECT_EQ(shown(image("new", args)), "rejected \"too many open resources\"");
    EXPECT_TRUE(image("new", args, "settings").ok) << "another window has its own share";
}

}  // namespace
