#include "core/api/records.hpp"

#include <algorithm>
#include <array>

#include "common/strict_json.hpp"

namespace brondal::core {

namespace json = strict_json;

namespace {

constexpr std::array<std::string_view, 2> BODY_FIELDS = {"message", "errors"};
constexpr std::array<std::string_view, 2> SIGNED_IN_FIELDS = {"access_token", "battletag"};
constexpr std::array<std::string_view, 1> ME_FIELDS = {"battletag"};
constexpr std::array<std::string_view, 3> CONFLICT_FIELDS = {"guid", "name", "reason"};
constexpr std::array<std::string_view, 7> UPLOAD_STATUS_FIELDS = {
    "id", "status", "url", "charactersCount", "rejections", "conflicts", "error"};
constexpr std::size_t UPLOAD_STATUS_REQUIRED = 3;

Expected<json::Value, std::string> parse(std::string_view text) {
    return json::parse(text, json::Repeats::Keep);
}

// Optional fields may be absent, but when present they must have their type: null is no exception.
Expected<std::string, std::string> read_string_or_empty(const json::Value* value) {
    if (value == nullptr) return std::string();
    return json::read_string(*value);
}

Expected<std::vector<std::string>, std::string> read_strings(const json::Value& value) {
    std::vector<std::string> texts;
    for (const auto& item : *TRY(json::read_sequence(value)))
        texts.push_back(TRY(json::read_string(item)));
    return texts;
}

Expected<std::map<std::string, std::vector<std::string>>, std::string> read_field_errors(
    const json::Value* value) {
    std::map<std::string, std::vector<std::string>> errors;
    if (value == nullptr) return errors;
    for (const auto& member : *TRY(json::read_map(*value))) {
        errors.insert_or_assign(member.key, TRY(read_strings(member.value)));
    }
    return errors;
}

Expected<std::map<std::string, std::uint64_t>, std::string> read_rejections(const json::Value& value) {
    std::map<std::string, std::uint64_t> counts;
    for (const auto& member : *TRY(json::read_map(value))) {
        counts.insert_or_assign(member.key, TRY(json::read_u64(member.value)));
    }
    return counts;
}

Expected<Conflict, std::string> read_conflict(const json::Value& value) {
    const auto fields = TRY(json::read_record(value, {"Conflict", CONFLICT_FIELDS, CONFLICT_FIELDS.size()}));
    return Conflict{TRY(json::read_string(*fields[0])), TRY(json::read_string(*fields[1])),
                    TRY(json::read_string(*fields[2]))};
}

Expected<std::vector<Conflict>, std::string> read_conflicts(const json::Value& value) {
    std::vector<Conflict> conflicts;
    for (const auto& item : *TRY(json::read_sequence(value))) {
        conflicts.push_back(TRY(read_conflict(item)));
    }
    return conflicts;
}

}  // namespace

Expected<Body, std::string> read_body(std::string_view text) {
    const auto value = TRY(parse(text));
    const auto fields = TRY(json::read_record(value, {"Body", BODY_FIELDS, 0}));
    return Body{TRY(read_string_or_empty(fields[0])), TRY(read_field_errors(fields[1]))};
}

Expected<SignedIn, std::string> read_signed_in(std::string_view text) {
    const auto value = TRY(parse(text));
    const auto fields =
        TRY(json::read_record(value, {"SignedIn", SIGNED_IN_FIELDS, SIGNED_IN_FIELDS.size()}));
    return SignedIn{TRY(json::read_string(*fields[0])), TRY(json::read_string(*fields[1]))};
}

Expected<Me, std::string> read_me(std::string_view text) {
    const auto value = TRY(parse(text));
    const auto fields = TRY(json::read_record(value, {"Me", ME_FIELDS, ME_FIELDS.size()}));
    return Me{TRY(json::read_string(*fields[0]))};
}

Expected<UploadStatus, std::string> read_upload_status(std::string_view text) {
    const auto value = TRY(parse(text));
    // Only the object form: an array could not carry the keys that the record does not name.
    const auto* members = value.as_object();
    if (members == nullptr) return Unexpected(json::invalid_type(value, "struct UploadStatus"));

    // Like strict_json::read_record, except that the keys it does not name are kept.
    std::array<const json::Value*, UPLOAD_STATUS_FIELDS.size()> fields{};
    UploadStatus status;
    for (const auto& member : *members) {
        const auto* named = std::find(UPLOAD_STATUS_FIELDS.begin(), UPLOAD_STATUS_FIELDS.end(), member.key);
        if (named == UPLOAD_STATUS_FIELDS.end()) {
            status.extra.insert_or_assign(member.key, member.value.to_json());
            continue;
        }
        auto& field = fields[static_cast<std::size_t>(named - UPLOAD_STATUS_FIELDS.begin())];
        if (field != nullptr) return Unexpected("duplicate field `" + member.key + "`");
        field = &member.value;
    }
    for (std::size_t i = 0; i < UPLOAD_STATUS_REQUIRED; ++i) {
        if (fields[i] == nullptr) {
            return Unexpected("missing field `" + std::string(UPLOAD_STATUS_FIELDS[i]) + "`");
        }
    }
    status.id = TRY(json::read_string(*fields[0]));
    status.status = TRY(json::read_string(*fields[1]));
    status.url = TRY(json::read_string(*fields[2]));
    if (fields[3] != nullptr) status.characters_count = TRY(json::read_u64(*fields[3]));
    if (fields[4] != nullptr) status.rejections = TRY(read_rejections(*fields[4]));
    if (fields[5] != nullptr) status.conflicts = TRY(read_conflicts(*fields[5]));
    status.error = TRY(json::read_optional_string(fields[6]));
    return status;
}

}  // namespace brondal::core
