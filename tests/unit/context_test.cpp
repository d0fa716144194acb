/*
 * Builds the app context from the embedded assets and checks its product name, its identifier and
 * a package version of 1.4.5 with both text parts empty.
 */
#include <gtest/gtest.h>

#include "config/app_config.hpp"

namespace {

using namespace vantle::config;

AppContext make() {
    const auto& t = embedded_assets();
    return make_app_context(t.map, t.script_hashes, t.pages);
}

TEST(Context, ProductIdentity) {
    auto ctx = make();
    EXPECT_EQ(ctx.config.product_name, "砚澜助手");
    EXPECT_EQ(ctx.config.identifier, "com.quzassistant");
    EXPECT_EQ(ctx.package.version, (SemVer{1, 4, 5, "", ""}));
}

}  // namespace
