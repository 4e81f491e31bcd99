#pragma once

// An environment of the test's own, so that no test reads or changes the process's variables.

#include <map>
#include <optional>
#include <string>

#include "platform/folders.hpp"

namespace brondal::testing {

using Variables = std::map<std::string, std::string>;

inline platform::EnvironmentLookup environment_of(Variables variables) {
    return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

}  // namespace brondal::testing
