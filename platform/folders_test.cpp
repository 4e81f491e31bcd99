#include "platform/folders.hpp"

#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brondal::platform {
namespace {

using ::testing::ElementsAre;
using Variables = std::map<std::string, std::string>;

EnvironmentLookup environment_of(Variables variables) {
    return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

TEST(RoamingAppDataFolder, TakesAnAbsoluteXdgConfigHomeElseDotConfig) {
    struct Case {
        Variables variables;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}}, "/cfg"},
        {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "relative/cfg"}}, "/home/u/.config"},
        {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", ""}}, "/home/u/.config"},
        {{{"HOME", "/home/u"}}, "/home/u/.config"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(roaming_app_data_folder(environment_of(c.variables)), c.expected);
    }
}

TEST(DefaultGameFolders, MapsTheWindowsFoldersThroughTheWinePrefix) {
    EXPECT_THAT(default_game_folders(environment_of({{"HOME", "/home/u"}, {"WINEPREFIX", "/games/wow"}})),
                ElementsAre("/games/wow/dosdevices/c:/Program Files (x86)/World of Warcraft",
                            "/games/wow/dosdevices/c:/Program Files/World of Warcraft",
                            "/games/wow/dosdevices/d:/World of Warcraft"));
    for (const auto* prefix : {"", "relative"}) {
        EXPECT_EQ(default_game_folders(environment_of({{"HOME", "/home/u"}, {"WINEPREFIX", prefix}})).front(),
                  "/home/u/.wine/dosdevices/c:/Program Files (x86)/World of Warcraft");
    }
    EXPECT_EQ(default_game_folders(environment_of({{"HOME", "/home/u"}})).back(),
              "/home/u/.wine/dosdevices/d:/World of Warcraft");
}

}  // namespace
}  // namespace brondal::platform
