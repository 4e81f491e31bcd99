#include "core/state/settings_file.hpp"

#include <array>
#include <cstddef>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/path_text.hpp"
#include "common/strict_json.hpp"
#include "common/utf8.hpp"

namespace brondal::core {
namespace {

using strict_json::Value;

// In field order; the index of a key is its position in the array form.
enum Field : std::size_t {
    SERVER_URL,
    EXTRA_FOLDERS,
    AUTO_UPLOAD,
    EXCLUDED_CHARACTERS,
    LAST_UPLOADED,
    TRAY_NOTICE_SHOWN
};
constexpr std::array<std::string_view, 6> FIELDS = {
    "serverUrl", "extraFolders", "autoUpload", "excludedCharacters", "lastUploaded", "trayNoticeShown",
};

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// A failed read leaves `settings` half-changed; the caller then drops it whole.
template <typename Add>
bool read_strings(const Value& value, Add add) {
    const auto* items = value.as_array();
    if (items == nullptr) return false;
    for (const auto& item : *items) {
        const auto* text = item.as_string();
        if (text == nullptr) return false;
        add(*text);
    }
    return true;
}

bool read_flag(const Value& value, bool& flag) {
    const auto read = value.as_bool();
    if (read) flag = *read;
    return read.has_value();
}

bool read_upload_times(const Value& value, std::map<PathKey, std::uint64_t>& times) {
    const auto* members = value.as_object();
    if (members == nullptr) return false;
    for (const auto& member : *members) {
        // Only whole numbers without sign, fraction or exponent that fit in 64 bits.
        const auto seconds = member.value.as_unsigned();
        if (!seconds) return false;
        times.insert_or_assign(path_from_utf8(member.key), *seconds);
    }
    return true;
}

// Sets one field from `value`; false when the value has the wrong type.
bool read_field(Field field, const Value& value, Settings& settings) {
    switch (field) {
        case SERVER_URL: {
            const auto* text = value.as_string();
            if (text != nullptr) settings.serverUrl = *text;
            return text != nullptr;
        }
        case EXTRA_FOLDERS:
            return read_strings(value, [&](const std::string& path) {
                settings.extraFolders.push_back(path_from_utf8(path));
            });
        case AUTO_UPLOAD:
            return read_flag(value, settings.autoUpload);
        case EXCLUDED_CHARACTERS:
            return read_strings(value,
                                [&](const std::string& key) { settings.excludedCharacters.insert(key); });
        case LAST_UPLOADED:
            return read_upload_times(value, settings.lastUploaded);
        case TRAY_NOTICE_SHOWN:
            return read_flag(value, settings.trayNoticeShown);
    }
    return false;
}

std::optional<Settings> read_object(const Value::Object& members) {
    Settings settings;
    std::array<bool, FIELDS.size()> seen{};
    for (const auto& member : members) {
        std::size_t index = 0;
        while (index < FIELDS.size() && FIELDS[index] != member.key)
            ++index;
        if (index == FIELDS.size()) continue;
        if (seen[index] || !read_field(Field{index}, member.value, settings)) return std::nullopt;
        seen[index] = true;
    }
    return settings;
}

std::optional<Settings> read_array(const Value::Array& items) {
    if (items.size() > FIELDS.size()) return std::nullopt;
    Settings settings;
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (!read_field(Field{index}, items[index], settings)) return std::nullopt;
    }
    return settings;
}

}  // namespace

std::optional<Settings> read_settings_text(std::string_view text) {
    // The JSON library would skip a byte-order mark; the format has none.
    if (text.starts_with(BYTE_ORDER_MARK) || !is_valid_utf8(text)) return std::nullopt;
    const auto value = strict_json::parse(text, strict_json::Repeats::Keep);
    if (!value) return std::nullopt;
    if (const auto* members = value->as_object()) return read_object(*members);
    if (const auto* items = value->as_array()) return read_array(*items);
    return std::nullopt;
}

Expected<std::string, std::string> write_settings_text(const Settings& settings) {
    auto extra_folders = nlohmann::ordered_json::array();
    for (const auto& folder : settings.extraFolders)
        extra_folders.push_back(path_to_utf8(folder));
    auto last_uploaded = nlohmann::ordered_json::object();
    // The keys are distinct paths, so each entry is appended as it is: the object's own insert would
    // first look through every earlier key.
    auto& entries = static_cast<nlohmann::ordered_json::object_t::Container&>(
        last_uploaded.get_ref<nlohmann::ordered_json::object_t&>());
    entries.reserve(settings.lastUploaded.size());
    for (const auto& [path, seconds] : settings.lastUploaded) {
        // A path that is not UTF-8 has no JSON form; its time is lost rather than every later save.
        const auto& text = path_to_utf8(path.path());
        if (is_valid_utf8(text)) entries.emplace_back(text, seconds);
    }
    const nlohmann::ordered_json document = {
        {"serverUrl", settings.serverUrl},          {"extraFolders", std::move(extra_folders)},
        {"autoUpload", settings.autoUpload},        {"excludedCharacters", settings.excludedCharacters},
        {"lastUploaded", std::move(last_uploaded)}, {"trayNoticeShown", settings.trayNoticeShown},
    };
    try {
        return document.dump(2);
    } catch (const nlohmann::json::type_error&) {
        return Unexpected(std::string("the settings hold text that is not valid UTF-8"));
    }
}

}  // namespace brondal::core
