// Building the application: the backend builds it, tray icon included, before the plug-ins
// initialise; a plug-in that fails then ends the build.
#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "src/shell/memory/memory_shell.hpp"

namespace {

using namespace vantle;

// Starts from the context built from the embedded assets and replaces only the updater plug-in's
// endpoint list, with one endpoint. Each test then differs in that setting alone.
config::AppContext context_with_endpoint(const std::string& endpoint) {
    const auto& t = config::embedded_assets();
    auto context = config::make_app_context(t.map, t.script_hashes, t.pages);
    context.config.plugins["updater"]["endpoints"] = nlohmann::json::array({endpoint});
    return context;
}

TEST(Builder, TheTrayIsMadeBeforeTheUpdaterChecksItsSettings) {
    shell::memory::MemoryBuilder builder;
    builder.plugin(shell::UpdaterPlugin{});
    auto built = builder.build(context_with_endpoint("http://updates.example.com/{{target}}/{{current_version}}"));
    ASSERT_FALSE(built.ok());
    EXPECT_TRUE(built.error().message.starts_with("failed to initialise plug-in \"updater\": "))
        << built.error().message;
    // The http endpoint makes the updater's initialisation fail, yet builder.built is already set
    // and holds the configured tray. So the application and its tray exist before plug-ins
    // initialise.
    ASSERT_NE(builder.built, nullptr) << "the updater's settings were checked before the application was built";
    EXPECT_NE(builder.built->tray_by_id(builder.built->context().config.tray.id), nullptr);
}

TEST(Builder, AGoodEndpointBuilds) {
    shell::memory::MemoryBuilder builder;
    builder.plugin(shell::UpdaterPlugin{});
    auto built = builder.build(context_with_endpoint("https://updates.example.com/{{target}}/{{current_version}}"));
    ASSERT_TRUE(built.ok()) << built.error().message;
    // The same endpoint over https initialises, and the built application holds a tray under the
    // id "main-tray".
    EXPECT_NE(built.value()->tray_by_id("main-tray"), nullptr);
}

}  // namespace
