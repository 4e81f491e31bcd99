#pragma once

// Reading a page command's named arguments, with the bridge's own wording when one is missing or of the
// wrong kind.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/expected.hpp"
#include "common/strict_json.hpp"

namespace brondal::app {

using CommandArguments = std::variant<std::string, std::vector<std::uint8_t>>;

// Each read answers the value or the whole argument error,
// "invalid args `{key}` for command `{command}`: {reason}".
class ArgumentReader {
  public:
    ArgumentReader(std::string_view command, const CommandArguments& arguments);

    Expected<std::string, std::string> text(std::string_view key) const;
    Expected<bool, std::string> boolean(std::string_view key) const;
    Expected<std::filesystem::path, std::string> path(std::string_view key) const;
    Expected<std::vector<std::filesystem::path>, std::string> paths(std::string_view key) const;

  private:
    Expected<const strict_json::Value*, std::string> find(std::string_view key) const;
    std::string failure(std::string_view key, std::string_view reason) const;
    // `read`'s error as the whole argument error of `key`.
    template <typename T>
    Expected<T, std::string> for_key(std::string_view key, Expected<T, std::string> read) const {
        if (!read) return Unexpected(failure(key, read.error()));
        return read;
    }

    std::string command_;
    bool bytes_ = false;
    // None when the arguments are not a JSON object: such arguments have no keys.
    std::optional<strict_json::Value> object_;
};

}  // namespace brondal::app
