#pragma once

// Stats values for the tests written as Lua text, each kept with the parsed file that its handles borrow
// from.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "savedvars/parser.hpp"
#include "savedvars/value.hpp"
#include "sources/stats/stats_file.hpp"

namespace brondal::sources::testing {

class ParsedValue {
  public:
    explicit ParsedValue(std::string_view text) {
        auto file = savedvars::parse("x = " + std::string(text));
        if (!file) ADD_FAILURE() << text << ": " << file.error().to_text();
        if (file) file_ = std::move(*file);
    }

    const savedvars::Value& value() const {
        static const savedvars::Value nil;
        const savedvars::Value* value = file_.global("x");
        return value != nullptr ? *value : nil;
    }
    const savedvars::Table& table() const { return value().as_table(); }

  private:
    savedvars::SavedVariables file_;
};

// A character named "n" of realm "r" and game "g" whose whole table is
// `{ character = { guid = <guid> }, <members> }`.
struct ParsedCharacter {
    ParsedCharacter(std::string guid, std::string_view members)
        : data("{ character = { guid = \"" + guid + "\" }, " + std::string(members) + " }"),
          character{std::move(guid), "n", "r", "g", &data.table()} {}

    ParsedValue data;
    stats::StatsCharacter character;
};

}  // namespace brondal::sources::testing
