/*
 * Checks data against a detached minisign signature with libsodium. The key and signature texts
 * are base64-decoded into a PublicKey and a Signature, and their key ids must match. The detached
 * signature is then checked, over the BLAKE2b-512 hash of the data for "ED" or over the data
 * itself for "Ed". Last, the global signature is checked over the signature bytes followed by the
 * trusted comment. The string overload wraps its data in a DataReader, so both overloads go
 * through one path, and the first failed check picks the error text. signed_version reads the
 * version field from the trusted comment that a successful check returns.
 */
#include "app/update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "common/fatal.hpp"
#include "platform/files.hpp"

namespace brondal::app::update {
namespace {

// Every decoded key line and signature line opens with a two-byte algorithm tag, followed by an
// eight-byte key id.
constexpr std::size_t ALGORITHM_BYTES = 2;
constexpr std::size_t KEY_ID_BYTES = 8;
// Size of the stack buffer handed to the DataReader on each read; a prehashed check holds no more
// of the data than this at once.
constexpr std::size_t READ_PIECE_BYTES = 64 * 1024;
constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";

constexpr std::string_view BAD_KEY_BASE64 = "the update key is not valid base64";
constexpr std::string_view BAD_KEY = "the update key is not a minisign public key";
constexpr std::string_view BAD_SIGNATURE_BASE64 = "the update signature is not valid base64";
constexpr std::string_view BAD_SIGNATURE = "the update signature is not a minisign signature";
constexpr std::string_view UNKNOWN_ALGORITHM = "the update signature uses an unknown algorithm";
constexpr std::string_view OTHER_KEY = "the update was signed with another key";
constexpr std::string_view DATA_MISMATCH = "the update's signature does not match the downloaded file";
constexpr std::string_view COMMENT_MISMATCH =
    "the trusted comment of the update's signature does not match its global signature";

// Parsed from a key line laid out as 2 tag bytes, 8 key id bytes, then crypto_sign_PUBLICKEYBYTES
// key bytes.
struct PublicKey {
    std::array<unsigned char, KEY_ID_BYTES> key_id{};
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

// prehashed is true for the "ED" tag. signature covers the data or its hash. global_signature
// covers signature followed by trusted_comment.
struct Signature {
    bool prehashed = false;
    std::array<unsigned char, KEY_ID_BYTES> key_id{};
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    std::string trusted_comment;
    std::array<unsigned char, crypto_sign_BYTES> global_signature{};
};

// The static local runs sodium_init once. A result of 0 (first call) or 1 (already initialised)
// both count as ready. A failure is remembered, so every later call ends in fatal.
void ensure_sodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) fatal("libsodium could not be initialised");
}

// Standard base64 with padding, the whole text and nothing else; none when it is not.
std::optional<std::vector<unsigned char>> decode_base64(std::string_view text) {
    // Four base64 characters give at most three bytes, so 8 characters need at most 6; the extra 3
    // leave room for a partial last group.
    std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // With an end pointer given, decoding stops at the first character that is not base64.
    // Requiring end to reach the text's end therefore refuses trailing text such as "AAAA*".
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

// The lines of a text, each without its line end; a final line end makes no empty last line.
std::vector<std::string_view> lines_of(std::string_view text) {
    // Carriage returns before '\n' are dropped, so CRLF files split the same way. For example,
    // "a\n\nb\n" gives "a", "" and "b".
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The view borrows the vector's bytes and is valid only while that vector lives; the readers below
// keep the decoded file alive until they return.
std::string_view as_text(const std::vector<unsigned char>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Copies exactly N bytes from `from`, so the caller must first check that that many are there.
template <std::size_t N>
void copy_into(std::array<unsigned char, N>& out, const unsigned char* from) {
    std::copy(from, from + N, out.begin());
}

// A key file decodes to exactly two lines: the untrusted comment and a key line of
// 2+8+crypto_sign_PUBLICKEYBYTES bytes tagged "Ed". The key tag is "Ed" for both signature kinds.
Expected<PublicKey, std::string> read_public_key(std::string_view encoded) {
    const auto file = decode_base64(encoded);
    if (!file) return Unexpected(std::string(BAD_KEY_BASE64));
    const auto lines = lines_of(as_text(*file));
    if (lines.size() != 2 || !lines[0].starts_with(UNTRUSTED_PREFIX)) return Unexpected(std::string(BAD_KEY));
    const auto key_line = decode_base64(lines[1]);
    if (!key_line || key_line->size() != ALGORITHM_BYTES + KEY_ID_BYTES + crypto_sign_PUBLICKEYBYTES ||
        as_text(*key_line).substr(0, ALGORITHM_BYTES) != "Ed") {
        return Unexpected(std::string(BAD_KEY));
    }
    PublicKey key;
    copy_into(key.key_id, key_line->data() + ALGORITHM_BYTES);
    copy_into(key.key, key_line->data() + ALGORITHM_BYTES + KEY_ID_BYTES);
    return key;
}

// A signature file decodes to exactly four lines. The signature line must hold
// 2+8+crypto_sign_BYTES bytes and the global line crypto_sign_BYTES bytes; the untrusted comment
// is read only for its prefix.
Expected<Signature, std::string> read_signature(std::string_view encoded) {
    const auto file = decode_base64(encoded);
    if (!file) return Unexpected(std::string(BAD_SIGNATURE_BASE64));
    const auto lines = lines_of(as_text(*file));
    if (lines.size() != 4 || !lines[0].starts_with(UNTRUSTED_PREFIX) || !lines[2].starts_with(TRUSTED_PREFIX))
        return Unexpected(std::string(BAD_SIGNATURE));
    const auto signature_line = decode_base64(lines[1]);
    const auto global_line = decode_base64(lines[3]);
    if (!signature_line || signature_line->size() != ALGORITHM_BYTES + KEY_ID_BYTES + crypto_sign_BYTES ||
        !global_line || global_line->size() != crypto_sign_BYTES) {
        return Unexpected(std::string(BAD_SIGNATURE));
    }
    // The tag is read only after the length checks. So a short line gives BAD_SIGNATURE, and
    // UNKNOWN_ALGORITHM appears only for a correctly sized line.
    const auto algorithm = as_text(*signature_line).substr(0, ALGORITHM_BYTES);
    if (algorithm != "ED" && algorithm != "Ed") return Unexpected(std::string(UNKNOWN_ALGORITHM));
    Signature signature;
    signature.prehashed = algorithm == "ED";
    copy_into(signature.key_id, signature_line->data() + ALGORITHM_BYTES);
    copy_into(signature.signature, signature_line->data() + ALGORITHM_BYTES + KEY_ID_BYTES);
    // Copied into a string because lines, and so this view, point into the decoded file, which is
    // freed when the function returns.
    signature.trusted_comment = std::string(lines[2].substr(TRUSTED_PREFIX.size()));
    copy_into(signature.global_signature, global_line->data());
    return signature;
}

bool verify_detached(const std::array<unsigned char, crypto_sign_BYTES>& signature, const unsigned char* data,
                     std::size_t size, const PublicKey& key) {
    // libsodium returns 0 only when the signature matches the message under this key.
    return crypto_sign_verify_detached(signature.data(), data, size, key.key.data()) == 0;
}

}  // namespace

Expected<std::string, std::string> verify_minisign(std::string_view data, std::string_view public_key,
                                                   std::string_view signature_text) {
    // The lambda owns a copy of the view and narrows it on each call. Once the view is empty it
    // returns 0, which ends the read loops below.
    const DataReader read_data =
        [data](std::span<char> buffer) mutable -> Expected<std::size_t, std::string> {
        const std::size_t count = std::min(buffer.size(), data.size());
        std::copy_n(data.begin(), count, buffer.begin());
        data.remove_prefix(count);
        return count;
    };
    return verify_minisign(read_data, public_key, signature_text);
}

Expected<std::string, std::string> verify_minisign(const DataReader& read_data, std::string_view public_key,
                                                   std::string_view signature_text) {
    ensure_sodium();
    // The key is parsed before the signature, so when both are malformed the key's error is the
    // one reported.
    const PublicKey key = TRY(read_public_key(public_key));
    Signature signature = TRY(read_signature(signature_text));
    // The key ids are compared before any data is read, so a signature from another key fails
    // without consuming the reader.
    if (signature.key_id != key.key_id) return Unexpected(std::string(OTHER_KEY));

    // The system fills it from the downloaded file.
    alignas(platform::READ_BUFFER_ALIGNMENT) std::array<char, READ_PIECE_BYTES> piece{};
    bool matches = false;
    if (signature.prehashed) {
        crypto_generichash_state state;
        // Unkeyed BLAKE2b with a 64-byte output, the hash that an "ED" signature signs.
        crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
        // The loop stops when a read gives 0. A reader error returns at once through TRY, with the
        // reader's own text.
        while (const std::size_t count = TRY(read_data(piece))) {
            crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(piece.data()), count);
        }
        std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash_final(&state, hash.data(), hash.size());
        matches = verify_detached(signature.signature, hash.data(), hash.size(), key);
    } else {
        // The older algorithm signs the data itself, so the whole data is gathered before the
        // single verify call.
        std::string data;
        while (const std::size_t count = TRY(read_data(piece))) {
            data.append(piece.data(), count);
        }
        matches = verify_detached(signature.signature, reinterpret_cast<const unsigned char*>(data.data()),
                                  data.size(), key);
    }
    if (!matches) return Unexpected(std::string(DATA_MISMATCH));

    // The global signature covers the 64 signature bytes followed by the comment's bytes, so a
    // 13-byte comment makes a 77-byte message.
    std::vector<unsigned char> signed_comment(signature.signature.begin(), signature.signature.end());
    signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(),
                          signature.trusted_comment.end());
    if (!verify_detached(signature.global_signature, signed_comment.data(), signed_comment.size(), key))
        return Unexpected(std::string(COMMENT_MISMATCH));
    return std::move(signature.trusted_comment);
}

// Fields are separated by tabs, and a field matches only if it begins with "version:". The first
// such field wins. The result views into the argument, so the caller must keep that text alive.
std::optional<std::string_view> signed_version(std::string_view trusted_comment) {
    constexpr std::string_view FIELD = "version:";
    while (true) {
        const auto end = trusted_comment.find('\t');
        const auto field = trusted_comment.substr(0, end);
        if (field.starts_with(FIELD)) return field.substr(FIELD.size());
        if (end == std::string_view::npos) return std::nullopt;
        trusted_comment.remove_prefix(end + 1);
    }
}

}  // namespace brondal::app::update
