#pragma once

// What the site must receive for the game tree of e2e_world.hpp, one check per posted body.

#include <nlohmann/json.hpp>

namespace brondal::tests {

void expect_fishing_payload(const nlohmann::json& body);
void expect_guild_payload(const nlohmann::json& body);
void expect_classic_stats_payload(const nlohmann::json& body);
void expect_retail_stats_payload(const nlohmann::json& body);

}  // namespace brondal::tests
