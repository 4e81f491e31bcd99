/*
 * Builds a fake game install in a given folder for the end-to-end tests. It creates a retail and a
 * classic account folder, fills each with the saved-variables files the uploader reads, and adds a
 * combat log and a few files the uploader should ignore. The `GameTree` constructor writes
 * everything at once and keeps the paths of the files the tests later upload or check as its
 * members. The preview counts and the posted bodies expected in e2e_session_test.cpp and
 * e2e_payloads.cpp are derived from these texts, so a change here means changing those too.
 */
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/testing/temp_folder.hpp"
#include "tests/e2e_world.hpp"

namespace brondal::tests {
namespace {

namespace fs = std::filesystem;

// The layout the game writes: tabs, bracketed keys, list positions noted in comments.
constexpr std::string_view RETAIL_CORE = R"(
BrondalCoreDB = {
	["installID"] = "5f3a9c0e1b7d4e2a8c6f0b9d1e3a5c7f",
	["minimap"] = {
		["hide"] = false,
	},
}
)";

// An install identifier in upper case is none: the classic payloads go without one.
constexpr std::string_view CLASSIC_CORE = R"(
BrondalCoreDB = {
	["installID"] = "5F3A9C0E1B7D4E2A8C6F0B9D1E3A5C7F",
}
)";

// Aldric has three catches and Cael has one. The third catch carries extra fields, including an
// empty "pool", and the fishing payload leaves that field out. The session test expects only that
// third catch to count as new ("catch 1/3"). Cael ends up excluded from the upload.
constexpr std::string_view FISHING = R"(
BrondalFishingDB = {
	["schema"] = 6,
	["addonVersion"] = "1.4.2",
	["characters"] = {
		["Player-1-0A0A0A01"] = {
			["name"] = "Aldric",
			["fullName"] = "Aldric-Stormrage",
			["realm"] = "Stormrage",
			["region"] = 3,
			["casts"] = 41,
			["castsSince"] = 1797000000,
			["nextCatchID"] = 4,
			["game"] = {
				["version"] = "11.0.7",
				["build"] = "58238",
				["interface"] = 110007,
				["project"] = 1,
			},
			["catches"] = {
				{
					["id"] = 1,
					["time"] = 1797271500,
					["itemID"] = 6303,
					["quantity"] = 1,
					["mapID"] = 1429,
				}, -- [1]
				{
					["id"] = 2,
					["time"] = 1797271560,
					["itemID"] = 6291,
					["quantity"] = 2,
					["mapID"] = 1429,
				}, -- [2]
				{
					["id"] = 3,
					["time"] = 1797365000,
					["itemID"] = 6303,
					["quantity"] = 1,
					["mapID"] = 1429,
					["pool"] = "",
					["subzone"] = "Goldshire",
					["x"] = 0.42,
					["y"] = 0.65,
					["skill"] = 75,
				}, -- [3]
			},
			["achievements"] = {
				["306"] = 1,
			},
			["luresApplied"] = {
				["total"] = 2,
				["byLure"] = {
					["6529"] = 2,
				},
			},
		},
		["Player-1-0A0A0A03"] = {
			["name"] = "Cael",
			["realm"] = "Stormrage",
			["catches"] = {
				{
					["id"] = 1,
					["time"] = 1797271500,
					["itemID"] = 6303,
					["quantity"] = 1,
					["mapID"] = 1429,
				}, -- [1]
			},
		},
	},
}
)";

// Professions and recipes are keyed by bare numbers, not strings; in the payload they come back as
// the string keys "164" and "2660". Aldric has both "updated" and "guildUpdated". Bryn has only
// "updated" and no fullName, and the preview expects Bryn to have nothing new ("profession update
// 0/1").
constexpr std::string_view GUILD = R"(
BrondalGuildDB = {
	["schema"] = 1,
	["addonVersion"] = "2.0.1",
	["characters"] = {
		["Player-1-0A0A0A01"] = {
			["character"] = {
				["guid"] = "Player-1-0A0A0A01",
				["firstName"] = "Aldric",
				["fullName"] = "Aldric-Stormrage",
				["realm"] = "Stormrage",
				["game"] = "retail",
				["class"] = "WARRIOR",
				["race"] = "Human",
				["faction"] = "Alliance",
				["level"] = 80,
			},
			["updated"] = 1797365000,
			["guildUpdated"] = 1797365100,
			["professions"] = {
				[164] = {
					["rank"] = 75,
					["max"] = 100,
				},
			},
			["recipes"] = {
				[164] = {
					[2660] = "Rough Sharpening Stone",
				},
			},
		},
		["Player-1-0A0A0A02"] = {
			["character"] = {
				["guid"] = "Player-1-0A0A0A02",
				["firstName"] = "Bryn",
				["realm"] = "Stormrage",
				["game"] = "retail",
				["class"] = "PRIEST",
				["race"] = "Dwarf",
				["faction"] = "Alliance",
			},
			["updated"] = 1797000000,
		},
	},
}
)";

// Two sessions and two segments, of which the site already holds the first of each. The second
// zone name contains escaped quotes that must come back unchanged in the retail stats payload.
// "buffed" is not carried into the payload, while "settings" is.
constexpr std::string_view ALDRIC_STATS = R"(
BrondalStatsCharDB = {
	["schema"] = 2,
	["character"] = {
		["guid"] = "Player-1-0A0A0A01",
		["firstName"] = "Aldric",
		["fullName"] = "Aldric-Stormrage",
		["realm"] = "Stormrage",
		["game"] = "retail",
	},
	["sessions"] = {
		{
			["startTime"] = 1797271200,
			["endTime"] = 1797274800,
		}, -- [1]
		{
			["startTime"] = 1797364800,
			["endTime"] = 1797366600,
			["combatLog"] = true,
		}, -- [2]
	},
	["segments"] = {
		{
			["t1"] = 1797272000,
			["zone"] = "Elwynn Forest",
		}, -- [1]
		{
			["t1"] = 1797365700,
			["zone"] = "Westfall \"Moonbrook\"",
		}, -- [2]
	},
	["buffed"] = {
		["Power Word: Fortitude"] = 3,
	},
	["settings"] = {
		["track"] = true,
	},
}
)";

// A single session that the site already has ("session 0/1"), and no segments, which is why the
// preview line shows "path segment 0/0". As a result no body is posted for this file.
constexpr std::string_view BRYN_STATS = R"(
BrondalStatsCharDB = {
	["schema"] = 2,
	["character"] = {
		["guid"] = "Player-1-0A0A0A02",
		["firstName"] = "Bryn",
		["realm"] = "Stormrage",
		["game"] = "retail",
	},
	["sessions"] = {
		{
			["startTime"] = 1797100000,
			["endTime"] = 1797103600,
		}, -- [1]
	},
}
)";

// Schema 1 instead of 2, with no realm or sessions. The preview reports this file as an error, and
// the upload turns that error into a warning that names Cade with the realm "Stormrage", taken
// from the folder.
constexpr std::string_view CADE_STATS = R"(
BrondalStatsCharDB = {
	["schema"] = 1,
	["character"] = {
		["guid"] = "Player-1-0A0A0A04",
		["firstName"] = "Cade",
	},
}
)";

// A non-ASCII name, used both in the folder path and inside the file, under the classic flavor.
// The segment has no zone, and the session is marked combatLog even though no path is ever
// expected for it.
constexpr std::string_view BORIN_STATS = R"(
BrondalStatsCharDB = {
	["schema"] = 2,
	["character"] = {
		["guid"] = "Player-4-00AB12CD",
		["firstName"] = "Bórin",
		["realm"] = "Pyrewood Village",
		["game"] = "classic_era",
	},
	["sessions"] = {
		{
			["startTime"] = 1797200000,
			["endTime"] = 1797203600,
			["combatLog"] = true,
		}, -- [1]
	},
	["segments"] = {
		{
			["t1"] = 1797201000,
		}, -- [1]
	},
}
)";

// A combat log in local time five hours behind UTC (15:05 is 20:05 UTC). The lines at 19:00 UTC lie
// outside the new session, the one five seconds after 20:10 is too close to the one before to count.
std::string combat_log_text() {
    // Builds one CRLF-ended log line with `x` and `y` in fixed fields. The creature identifier's
    // fourth dash-separated part, 2444, shows up as the second value of each point in the expected
    // path.
    auto line = [](std::string_view time, std::string_view x, std::string_view y) {
        return "12/15/2026 " + std::string(time) +
               "  SPELL_CAST_SUCCESS,Player-1-0A0A0A01,0000000000000000,"
               "Creature-0-1469-2444-1234-12345-0000ABCDEF,100,100,0,0,0,0,0,0,0,0,0," +
               std::string(x) + "," + std::string(y) + ",0,1,2\r\n";
    };
    // The header line, then four casts. For example, 15:05:00.123-5 and 15:10:00.456-5 appear in
    // the expected path 300 whole seconds apart, with the fraction dropped, as (y, x) rounded to
    // one decimal: -45.67 and 12.34 become -45.7 and 12.3.
    return "12/15/2026 14:59:58.000-5  COMBAT_LOG_VERSION,20,ADVANCED_LOG_ENABLED,1\r\n" +
           line("14:00:00.000-5", "1.0", "1.0") + line("15:05:00.123-5", "12.34", "-45.67") +
           line("15:10:00.456-5", "30.0", "-20.0") + line("15:10:05.000-5", "30.5", "-20.5");
}

}  // namespace

// `retail_account` is set in the initializer list, so the writes below can build on it.
GameTree::GameTree(const fs::path& install)
    : retail_account(install / "_retail_" / "WTF" / "Account" / "ACME#1") {
    // The same account folder name under a second flavor folder, so the uploader finds two
    // installs, and each must be uploaded with its own game folder.
    const fs::path classic_account = install / "_classic_era_" / "WTF" / "Account" / "ACME#1";
    // The core files hold the install identifiers, which are written but not kept as members: the
    // retail one is sent as "installID", and the classic one is left out of the payload.
    testing::write_file(retail_account / "SavedVariables" / "Brondal.lua", RETAIL_CORE);
    testing::write_file(classic_account / "SavedVariables" / "Brondal.lua", CLASSIC_CORE);
    // `write_file` returns the path it wrote, and that path is kept so tests can select the file
    // and match it in summaries and settings.
    fishing = testing::write_file(retail_account / "SavedVariables" / "Brondal_Fishing.lua", FISHING);
    guild = testing::write_file(retail_account / "SavedVariables" / "Brondal_Guild.lua", GUILD);
    // Per-character stats live under account/realm/name/SavedVariables. This differs from the
    // account-wide SavedVariables folder used by the fishing and guild files.
    auto stats = [](const fs::path& account, std::string_view realm, std::string_view name,
                    std::string_view text) {
        return testing::write_file(account / realm / name / "SavedVariables" / "Brondal_Stats.lua", text);
    };
    aldric = stats(retail_account, "Stormrage", "Aldric", ALDRIC_STATS);
    bryn = stats(retail_account, "Stormrage", "Bryn", BRYN_STATS);
    cade = stats(retail_account, "Stormrage", "Cade", CADE_STATS);
    // The non-ASCII realm and name end up in a path, so the uploader has to handle such paths when
    // it finds and records files.
    borin = stats(classic_account, "Pyrewood Village", "Bórin", BORIN_STATS);
    // Files the uploader must pass over.
    testing::write_file(retail_account / "SavedVariables" / "Blizzard_Console.lua", "ConsoleDB = {}\n");
    // Named "Brondal_Stats.lua" plus a suffix, and placed in the account-wide folder rather than a
    // character folder.
    testing::write_file(retail_account / "SavedVariables" / "Brondal_Stats.lua.bak", "x");
    testing::write_file(install / "_retail_" / "Logs" / "WoWCombatLog-121526_145958.txt", combat_log_text());
    // The name differs from the log above in case and lacks its time-stamp part. The retail path
    // coming only from the points of the log above shows the uploader skips this file.
    testing::write_file(install / "_retail_" / "Logs" / "wowcombatlog-old.txt",
                        "not a combat log by its name\n");
}

}  // namespace brondal::tests
