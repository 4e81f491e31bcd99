#pragma once

// Records write an absent value as null rather than leaving its key out.

#include <optional>

#include <nlohmann/json.hpp>

namespace brondal {

template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace brondal
