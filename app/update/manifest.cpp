/*
 * Reads a release manifest from parsed strict JSON into a Manifest, with every error given as text
 * that names the field. The version comes from `version`, or `name` in its place, and may start
 * with "v". `pub_date` is checked against a fixed RFC 3339 layout by check_rfc3339, which uses
 * two_digits and days_in_month. The package location comes from a `platforms` map of url/signature
 * entries when that is present and not null, otherwise from top-level `url` and `signature`. The
 * received JSON is kept whole.
 */
#include "app/update/manifest.hpp"

#include <array>

#include "core/api/curl_url.hpp"

namespace brondal::app::update {
namespace json = strict_json;
namespace {

// The order must match the Field enum, because read_record's result is indexed by those values.
constexpr std::array<std::string_view, 7> MANIFEST_FIELDS = {"version",   "name", "notes",    "pub_date",
                                                             "platforms", "url",  "signature"};
enum Field { VERSION, NAME, NOTES, PUB_DATE, PLATFORMS, URL, SIGNATURE };
// A platform entry has only these two fields, read as url then signature.
constexpr std::array<std::string_view, 2> PACKAGE_FIELDS = {"url", "signature"};

Expected<std::string, std::string> read_url(const json::Value& value) {
    std::string url = TRY(json::read_string(value));
    // A string that CurlUrl can't parse is rejected, and the message quotes the described value.
    if (!core::CurlUrl::parse(url))
        return Unexpected("invalid value: " + json::describe(value) + ", expected an absolute URL");
    return url;
}

Expected<PackageLocation, std::string> read_package(const json::Value& value) {
    const auto fields =
        TRY(json::read_record(value, {"PlatformEntry", PACKAGE_FIELDS, PACKAGE_FIELDS.size()}));
    return PackageLocation{TRY(read_url(*fields[0])), TRY(json::read_string(*fields[1]))};
}

Expected<SemanticVersion, std::string> read_version(const json::Fields& fields) {
    // `name` stands in for `version`; having both is an error, worded as a duplicate `version`.
    if (fields[VERSION] != nullptr && fields[NAME] != nullptr)
        return Unexpected(std::string("duplicate field `version`"));
    const json::Value* value = fields[VERSION] != nullptr ? fields[VERSION] : fields[NAME];
    if (value == nullptr) return Unexpected(std::string("missing field `version`"));
    const std::string text = TRY(json::read_string(*value));
    // A leading "v" is dropped before parsing, so "v1.2.0" parses as 1.2.0; the error still quotes
    // the text as written.
    auto version = parse_semantic_version(without_v_prefix(text));
    if (!version) return Unexpected("invalid value for `version` \"" + text + "\": " + version.error());
    return std::move(version).value();
}

Expected<std::vector<std::pair<std::string, PackageLocation>>, std::string> read_platforms(
    const json::Value& value) {
    const json::Value::Object* members = TRY(json::read_map(value));
    std::vector<std::pair<std::string, PackageLocation>> platforms;
    // Entries keep the map's order; the first bad one ends the read, with its key in the message.
    for (const auto& member : *members) {
        auto package = read_package(member.value);
        if (!package) return Unexpected("invalid platform `" + member.key + "`: " + package.error());
        platforms.emplace_back(member.key, std::move(package).value());
    }
    return platforms;
}

// Reads two digits at `at` into `out`, within [low, high].
bool two_digits(std::string_view text, std::size_t at, int low, int high, int& out) {
    // The length is checked first, so a short text fails instead of being read past its end.
    if (at + 2 > text.size()) return false;
    const char a = text[at];
    const char b = text[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return false;
    // `out` is set before the range test, so it may hold an out-of-range value when false is
    // returned.
    out = (a - '0') * 10 + (b - '0');
    return out >= low && out <= high;
}

int days_in_month(int year, int month) {
    constexpr std::array<int, 12> DAYS = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // month must be 1 to 12, which the caller has already checked; a year divisible by 100 but not
    // by 400 gets a 28-day February.
    return month == 2 && leap ? 29 : DAYS[static_cast<std::size_t>(month - 1)];
}

}  // namespace

// Positions are fixed: the year at 0, month at 5, day at 8, T at 10, and hour, minute and second
// at 11, 14 and 17. So each part after the year has exactly two digits.
Expected<void, std::string> check_rfc3339(std::string_view text) {
    const auto fail = [](std::string_view why) { return Unexpected(std::string(why)); };
    int century = 0, year_part = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The year is read as two two-digit halves, so exactly four digits are needed, and any year
    // from 0000 to 9999 passes.
    if (!two_digits(text, 0, 0, 99, century) || !two_digits(text, 2, 0, 99, year_part))
        return fail("the year must be four digits");
    if (text.size() < 5 || text[4] != '-' || !two_digits(text, 5, 1, 12, month)) return fail("invalid month");
    const int year = century * 100 + year_part;
    // The day's upper bound depends on the month and year, so the 30th of February fails here.
    if (text.size() < 8 || text[7] != '-' || !two_digits(text, 8, 1, days_in_month(year, month), day))
        return fail("invalid day of the month");
    // Each size test comes before the index it guards; `t` and `z` may be lowercase.
    if (text.size() < 11 || (text[10] != 'T' && text[10] != 't')) return fail("the time must follow a `T`");
    // The second may be 60, for a leap second.
    if (!two_digits(text, 11, 0, 23, hour) || text.size() < 14 || text[13] != ':' ||
        !two_digits(text, 14, 0, 59, minute) || text.size() < 17 || text[16] != ':' ||
        !two_digits(text, 17, 0, 60, second)) {
        return fail("invalid time of day");
    }
    std::size_t at = 19;
    // The fraction may have any length, but needs at least one digit after the dot.
    if (at < text.size() && text[at] == '.') {
        const std::size_t digits = at + 1;
        at = digits;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        if (at == digits) return fail("the fraction of a second needs digits");
    }
    if (at >= text.size()) return fail("the UTC offset is missing");
    if (text[at] == 'Z' || text[at] == 'z') {
        ++at;
    } else if (text[at] == '+' || text[at] == '-') {
        int offset_hours = 0, offset_minutes = 0;
        // The offset is a sign, HH, a colon and MM, six characters in all, with hours up to 23.
        if (!two_digits(text, at + 1, 0, 23, offset_hours) || text.size() < at + 4 || text[at + 3] != ':' ||
            !two_digits(text, at + 4, 0, 59, offset_minutes)) {
            return fail("invalid UTC offset");
        }
        at += 6;
    } else {
        return fail("invalid UTC offset");
    }
    // Anything left over, even a space, is rejected.
    if (at != text.size()) return fail("unexpected text after the date and time");
    return {};
}

Expected<Manifest, std::string> read_manifest(const json::Value& value) {
    // A non-object gets its own type error before any field is read.
    if (value.as_object() == nullptr)
        return Unexpected(json::invalid_type(value, "a release manifest object"));
    // Fields absent from the object come back as null pointers, which read_version and `present`
    // test for.
    const auto fields = TRY(json::read_record(value, {"Manifest", MANIFEST_FIELDS, 0}));
    Manifest manifest;
    manifest.version = TRY(read_version(fields));
    manifest.notes = TRY(json::read_optional_string(fields[NOTES]));
    manifest.pub_date = TRY(json::read_optional_string(fields[PUB_DATE]));
    // pub_date is checked only when given.
    if (manifest.pub_date) {
        if (auto valid = check_rfc3339(*manifest.pub_date); !valid)
            return Unexpected("invalid value for `pub_date`: " + valid.error());
    }
    // A JSON null counts as absent, so "platforms": null falls back to url and signature.
    const auto present = [&](Field field) { return fields[field] != nullptr && !fields[field]->is_null(); };
    if (present(PLATFORMS)) {
        // With platforms present, the top-level url and signature are not read at all.
        manifest.platforms = TRY(read_platforms(*fields[PLATFORMS]));
    } else {
        // The url is read and checked before the signature's presence is tested, so a bad url is
        // reported first.
        if (!present(URL)) return Unexpected(std::string(URL_NOT_SET));
        std::string url = TRY(read_url(*fields[URL]));
        if (!present(SIGNATURE)) return Unexpected(std::string(SIGNATURE_NOT_SET));
        manifest.package = PackageLocation{std::move(url), TRY(json::read_string(*fields[SIGNATURE]))};
    }
    // The whole received object is kept alongside the parsed fields.
    manifest.received = value.to_json();
    return manifest;
}

}  // namespace brondal::app::update
