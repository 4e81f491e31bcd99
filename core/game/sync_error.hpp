#pragma once

// The error of one file's read or comparison, reported per file by the preview and the upload run.

#include <string>
#include <utility>
#include <variant>

#include "core/api/api_error.hpp"

namespace brondal::core {

class SyncError {
  public:
    enum class Kind {
        Api,    // a failed site request
        Read,   // reading the file failed
        Parse,  // the file's text did not parse in any attempt
        Other,  // a complete message, shown unchanged
    };

    static SyncError api(ApiError error) { return SyncError(Kind::Api, std::move(error)); }
    static SyncError read(std::string text) { return SyncError(Kind::Read, std::move(text)); }
    static SyncError parse(std::string text) { return SyncError(Kind::Parse, std::move(text)); }
    static SyncError other(std::string text) { return SyncError(Kind::Other, std::move(text)); }

    Kind kind() const { return kind_; }
    // The site's error of an `Api` error, else null.
    const ApiError* api_error() const { return std::get_if<ApiError>(&detail_); }
    // The text the error was made with; empty for an `Api` error.
    std::string_view text() const;

    // The sentence shown to the user.
    std::string to_text() const;

  private:
    SyncError(Kind kind, std::variant<std::string, ApiError> detail)
        : kind_(kind), detail_(std::move(detail)) {}

    Kind kind_;
    std::variant<std::string, ApiError> detail_;
};

}  // namespace brondal::core
