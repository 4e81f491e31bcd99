/*
 * Derives a realm's short label. The text is split into words, which are runs of Unicode letters
 * and digits, and each word is upper-cased with ICU. The words are then checked against fixed
 * rules in a set order. When no rule matches, the realm text trimmed of white space is returned.
 * Bytes that aren't UTF-8 count as separators, never as word characters.
 */
#include "core/upload/realm_label.hpp"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "common/unicode_space.hpp"

namespace brondal::core {
namespace {

// unique_ptr closes the ICU case map on every return path.
struct CaseMapCloser {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// Bytes that are not UTF-8 come out as a negative code point, which is no word character.
UChar32 next_code_point(std::string_view text, std::size_t& at) {
    UChar32 c = 0;
    // U8_NEXT reads one code point and moves the index past it, so the loop in upper_case_words
    // always moves forward.
    auto index = static_cast<int32_t>(at);
    U8_NEXT(text.data(), index, static_cast<int32_t>(text.size()), c);
    at = static_cast<std::size_t>(index);
    return c;
}

bool is_word_char(UChar32 c) {
    // Letters by Unicode's Alphabetic property plus every number category, so "٣" joins the
    // letters around it and "rp٣pvp" stays one word.
    return c >= 0 && (u_isUAlphabetic(c) || (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0);
}

// Full Unicode upper-casing with the language-neutral rules ("ß" becomes "SS"); without a case map the
// word stays as it is.
std::string upper_case(const UCaseMap* map, std::string_view word) {
    if (map == nullptr) return std::string(word);
    UErrorCode status = U_ZERO_ERROR;
    // Up to three output bytes per input byte are tried first. On overflow, ICU reports the needed
    // length, and the call is repeated with exactly that size.
    std::string upper(word.size() * 3 + 1, '\0');
    const auto length = static_cast<int32_t>(word.size());
    int32_t needed = ucasemap_utf8ToUpper(map, upper.data(), static_cast<int32_t>(upper.size()), word.data(),
                                          length, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        upper.assign(static_cast<std::size_t>(needed), '\0');
        needed = ucasemap_utf8ToUpper(map, upper.data(), needed, word.data(), length, &status);
    }
    // Any other failure keeps the word as it was, so the rules see the original bytes.
    if (U_FAILURE(status)) return std::string(word);
    upper.resize(static_cast<std::size_t>(needed));
    return upper;
}

std::vector<std::string> upper_case_words(std::string_view text) {
    // One case map for all the words of the text.
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale gives language-neutral rules. If opening fails, the map is null and
    // upper_case leaves every word unchanged.
    std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", 0, &status));
    if (U_FAILURE(status)) map.reset();
    std::vector<std::string> words;
    std::size_t at = 0;
    std::size_t word_start = 0;
    bool in_word = false;
    while (at < text.size()) {
        const std::size_t start = at;
        const bool word_char = is_word_char(next_code_point(text, at));
        // A word runs from the byte offset of its first word character up to the first non-word
        // character. For example, "rp pve" gives RP and PVE.
        if (word_char && !in_word) word_start = start;
        if (!word_char && in_word)
            words.push_back(upper_case(map.get(), text.substr(word_start, start - word_start)));
        in_word = word_char;
    }
    // A word that reaches the end of the text has no separator after it, so it is added here.
    if (in_word) words.push_back(upper_case(map.get(), text.substr(word_start)));
    return words;
}

}  // namespace

std::string realm_label(std::string_view realm) {
    const auto words = upper_case_words(realm);
    const auto has = [&](std::string_view word) { return std::ranges::find(words, word) != words.end(); };
    // Neighbouring RP then PVP wins before any single-word rule: "rp_pvp" gives RP-PvP, but "RP1
    // PVP" only PvP.
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i] == "RP" && words[i + 1] == "PVP") return "RP-PvP";
    }
    if (has("RPPVP")) return "RP-PvP";
    if (has("PVP")) return "PvP";
    if (has("PVE")) return "PvE";
    if (has("RP")) return "RP";
    if (has("HARDCORE")) return "Hardcore";
    // No rule matched, so the realm's own text is kept, trimmed, in its original case.
    return std::string(trim_unicode_white_space(realm));
}

}  // namespace brondal::core
