/*
 * Checks the built context: the identity, the single main window and its default flags, and
 * updater settings either passed in or taken from the build. It also checks the version parsed
 * from the build's own version string and the default window icon. The icon must be the icon
 * table's decompressed 32-pixel PNG; a missing, unknown or mislabeled size gives none.
 */
#include "app/web/config/build_context.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/web/config/default_window_icon.hpp"
#include "app/web/embed/tables.hpp"
#include "common/version.hpp"

namespace brondal::web {
namespace {

TEST(BuildContext, HoldsTheIdentityTheWindowAndTheUpdaterSettings) {
    // Explicit updater settings replace the build's, so the endpoint and key can be compared
    // exactly.
    const auto context = build_context(page_assets(), {"https://updates.test/uploader/latest.json", "KEY"});
    ASSERT_TRUE(context);
    const Configuration& configuration = context->configuration;
    EXPECT_EQ(configuration.identifier, "com.brondal.uploader");
    EXPECT_EQ(context->package.version, (app::update::SemanticVersion{0, 3, 11, {}, {}}));
    EXPECT_EQ(context->package.name, "Brondal Uploader");
    EXPECT_EQ(configuration.updater.endpoints,
              std::vector<std::string>{"https://updates.test/uploader/latest.json"});
    EXPECT_EQ(configuration.updater.pubkey, "KEY");

    ASSERT_EQ(configuration.windows.size(), 1u);
    const WindowConfig& window = configuration.windows.front();
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.url, "index.html");
    EXPECT_EQ(window.title, "Brondal Uploader");
    EXPECT_EQ(std::make_pair(window.width, window.height), std::make_pair(760, 700));
    EXPECT_EQ(std::make_pair(window.min_width, window.min_height), std::make_pair(480, 480));
    // These flags are the WindowConfig defaults, because main_window never sets them.
    EXPECT_FALSE(window.visible);
    EXPECT_TRUE(window.resizable);
    EXPECT_FALSE(window.skip_taskbar);
    EXPECT_FALSE(window.zoom_hotkeys_enabled);
}

// The one version the build sets is what the program reports and what the update check compares.
TEST(BuildContext, TheVersionIsTheBuildsOwn) {
    const auto context = build_context(page_assets());
    ASSERT_TRUE(context);
    EXPECT_EQ(context->configuration.version, PRODUCT_VERSION);
    EXPECT_EQ(context->package.version, app::update::parse_semantic_version(PRODUCT_VERSION).value());
}

TEST(BuildContext, TheBuildSettingsAreTheDefault) {
    // No settings are given, so the default argument updater_build_settings() supplies them.
    const auto context = build_context(page_assets());
    ASSERT_TRUE(context);
    EXPECT_EQ(context->configuration.updater.endpoints.front(), updater_build_settings().endpoint);
    EXPECT_TRUE(context->configuration.updater.endpoints.front().starts_with("https://"));
    EXPECT_TRUE(context->configuration.updater.endpoints.front().ends_with("/uploader/latest.json"));
    // Only the key's length is checked, not its content.
    EXPECT_EQ(context->configuration.updater.pubkey.size(), 152u);
}

TEST(DefaultWindowIcon, IsTheProgramsIconAtTheLargeIconSize) {
    const auto context = build_context(page_assets());
    ASSERT_TRUE(context);
    ASSERT_TRUE(context->default_window_icon);
    const std::string& icon = *context->default_window_icon;
    // A PNG whose header chunk gives 32 by 32 pixels.
    EXPECT_TRUE(icon.starts_with("\x89PNG\r\n\x1a\n"));
    // substr(12, 12) covers the chunk type at offset 12 and the width and height at offsets 16 and
    // 20, the same fields default_window_icon reads.
    EXPECT_EQ(icon.substr(12, 12), std::string("IHDR\0\0\0\x20\0\0\0\x20", 12));
    // The table's file as it is: the picture came through.
    const auto table_file = decompress(*icon_assets().find("/32.png"));
    ASSERT_TRUE(table_file);
    EXPECT_EQ(icon, *table_file);
    // Each of these sizes has an entry whose header matches its name.
    for (int size : {16, 24, 32, 48, 64, 256})
        EXPECT_TRUE(default_window_icon(icon_assets(), size)) << size;
}

TEST(DefaultWindowIcon, NoneWithoutAnImageOfThatSize) {
    // An empty table and a size with no entry (33) both give none.
    EXPECT_FALSE(default_window_icon(EmbeddedAssets{}, 32));
    EXPECT_FALSE(default_window_icon(icon_assets(), 33));
    // A table entry under the size's name that holds another size.
    const std::span<const EmbeddedAsset> all = icon_assets().assets;
    const auto sixteen = std::ranges::find(all, std::string_view("/16.png"), &EmbeddedAsset::key);
    ASSERT_NE(sixteen, all.end());
    EmbeddedAsset wrong = *sixteen;
    wrong.key = "/32.png";
    // The renamed 16-pixel entry is found under "/32.png", but its header gives 16, so the size
    // check rejects it.
    EXPECT_FALSE(default_window_icon(EmbeddedAssets{std::span(&wrong, 1), {}}, 32));
}

}  // namespace
}  // namespace brondal::web
