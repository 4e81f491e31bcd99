#pragma once

// A page record's text as the page gets it, for tests that compare it with the expected text.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/records/compact_json.hpp"

namespace brondal::app::testing {

// The compact text, or "" after a failed expectation.
inline std::string written(const nlohmann::ordered_json& record) {
    auto text = write_compact_json(record);
    EXPECT_TRUE(text) << text.error();
    return text ? *text : "";
}

}  // namespace brondal::app::testing
