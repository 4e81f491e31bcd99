/*
 * Tests verify_minisign on signatures made by the MinisignKey helper, for both algorithms.
 * Signature files are changed line by line through helpers that decode, edit and re-encode them,
 * and each change is checked for the error text it must give. A chunked reader checks that the
 * DataReader overload gives the same answers whatever the piece size, and that a failing reader's
 * error comes through. signed_version is tested on where its field may stand.
 */
#include "app/update/minisign.hpp"

#include <gtest/gtest.h>

#include "app/update/testing/minisign_tool.hpp"

namespace brondal::app::update {
namespace {

using testing::base64;
using testing::MinisignKey;
using Algorithm = MinisignKey::Algorithm;

// Decodes a signature file's base64, lets `edit` change its text, and encodes it again.
std::string edited(const std::string& signature, const std::function<void(std::string&)>& edit) {
    // A buffer as long as the base64 text is always large enough, since the decoded bytes are
    // shorter.
    std::string file(signature.size(), '\0');
    std::size_t length = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(file.data()), file.size(), signature.data(),
                      signature.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
    file.resize(length);
    edit(file);
    return base64(file);
}

// The signature with one of its file's lines changed (0: untrusted comment, 1: signature, 2: trusted
// comment, 3: global signature).
std::string with_line(const std::string& signature, std::size_t index,
                      const std::function<std::string(std::string)>& change) {
    return edited(signature, [&](std::string& file) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        // Only text ending in '\n' becomes a line, and the loop below writes each line back with
        // one '\n'.
        for (auto end = file.find('\n'); end != std::string::npos; end = file.find('\n', start)) {
            lines.push_back(file.substr(start, end - start));
            start = end + 1;
        }
        // at() throws for an index past the file's lines, so a wrong index fails the test instead
        // of writing out of range.
        lines.at(index) = change(lines.at(index));
        file.clear();
        for (const auto& each : lines)
            file += each + "\n";
    });
}

// One base64 character of the line changed, so that one decoded byte differs.
std::string flip_base64_char(std::string text, std::size_t at) {
    // Changing one character alters the 6 bits it encodes. At index 30 of the signature line those
    // are bits 180 to 185, which fall in bytes 22 and 23, past the 10 tag and key id bytes. The
    // check therefore reaches the signature and gives DATA_MISMATCH rather than OTHER_KEY.
    text[at] = text[at] == 'A' ? 'B' : 'A';
    return text;
}

TEST(Minisign, VerifiesBothAlgorithmsAndEveryPartOfTheSignature) {
    const MinisignKey key;
    const MinisignKey other_key;
    const std::string data =
        "\x7f"
        "ELF new program bytes";
    // Carries a version field, so the comment returned here is the kind signed_version reads.
    const std::string comment = "timestamp:1765891552\tfile:brondal-uploader\tversion:0.4.0";
    const std::string prehashed = key.sign(data, comment);
    const std::string legacy = key.sign(data, comment, Algorithm::Legacy);

    struct Case {
        const char* what;
        std::string data;
        std::string public_key;
        std::string signature;
        std::string expected;  // the trusted comment, or "error: ..."
    };
    // The untrusted-comment case still succeeds because no signature covers that line. The "RX"
    // case changes only the tag and keeps the line length, so it reaches the algorithm check. The
    // 40-character line decodes to 30 bytes, not 74. "AAAA" decodes to only 3 bytes, too few for a
    // key line.
    const Case cases[] = {
        {"prehashed", data, key.public_key(), prehashed, comment},
        {"legacy", data, key.public_key(), legacy, comment},
        {"another key", data, other_key.public_key(), prehashed,
         "error: the update was signed with another key"},
        {"a flipped byte in the data",
         "\x7f"
         "ELF new program byteS",
         key.public_key(), prehashed, "error: the update's signature does not match the downloaded file"},
        {"a flipped byte in the data, legacy",
         "\x7f"
         "ELF new program byteS",
         key.public_key(), legacy, "error: the update's signature does not match the downloaded file"},
        {"a flipped byte in the signature", data, key.public_key(),
         with_line(prehashed, 1, [](std::string text) { return flip_base64_char(text, 30); }),
         "error: the update's signature does not match the downloaded file"},
        {"a changed trusted comment", data, key.public_key(),
         with_line(prehashed, 2, [](std::string text) { return text + "x"; }),
         "error: the trusted comment of the update's signature does not match its global signature"},
        {"a flipped byte in the global signature", data, key.public_key(),
         with_line(prehashed, 3, [](std::string text) { return flip_base64_char(text, 10); }),
         "error: the trusted comment of the update's signature does not match its global signature"},
        {"a changed untrusted comment", data, key.public_key(),
         with_line(prehashed, 0, [](std::string) { return std::string("untrusted comment: anything"); }),
         comment},
        {"an unknown algorithm", data, key.public_key(),
         with_line(prehashed, 1, [](std::string text) { return "RX" + text.substr(2); }),
         "error: the update signature uses an unknown algorithm"},
        {"a signature that is not base64", data, key.public_key(), "not*base64",
         "error: the update signature is not valid base64"},
        {"a signature that is not a signature file", data, key.public_key(), base64("hello\n"),
         "error: the update signature is not a minisign signature"},
        {"a signature line of the wrong length", data, key.public_key(),
         with_line(prehashed, 1, [](std::string text) { return text.substr(0, 40); }),
         "error: the update signature is not a minisign signature"},
        {"a key that is not base64", data, "RWQ&", prehashed, "error: the update key is not valid base64"},
        {"a key that is no key file", data, base64("untrusted comment: x\nAAAA\n"), prehashed,
         "error: the update key is not a minisign public key"},
    };
    for (const auto& c : cases) {
        const auto result = verify_minisign(c.data, c.public_key, c.signature);
        // Successes and failures become one comparable string, so each case needs only one
        // expected text.
        EXPECT_EQ(result ? *result : "error: " + result.error(), c.expected) << c.what;
    }
}

// A reader that gives `data` at most `piece` bytes at a time, and fails with "gone" once `fail_at` bytes
// have been read.
DataReader pieces_of(std::string data, std::size_t piece, std::size_t fail_at = std::string::npos) {
    // `at` counts the bytes given so far. The failure check comes before any copy, so the reader
    // fails on the first call after fail_at bytes have been read.
    return [data = std::move(data), piece, fail_at,
            at = std::size_t{0}](std::span<char> buffer) mutable -> Expected<std::size_t, std::string> {
        if (at >= fail_at) return Unexpected(std::string("gone"));
        // Once at reaches data.size() the count is 0, which the verifier takes as the end of the
        // data.
        const std::size_t count = std::min({buffer.size(), piece, data.size() - at});
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), count, buffer.begin());
        at += count;
        return count;
    };
}

// Read piece by piece, data longer than one read gives the answers it gives whole, whatever the pieces.
TEST(Minisign, VerifiesDataReadInPieces) {
    const MinisignKey key;
    std::string data =
        "\x7f"
        "ELF";
    // More than 200 KiB spans several 64 KiB reads, so both algorithms are tested across piece
    // boundaries.
    for (int i = 0; data.size() < 200 * 1024; ++i)
        data += std::to_string(i);
    std::string changed = data;
    // The flipped byte lies past the first two 64 KiB reads, so a mismatch there is found only if
    // all pieces are used.
    changed[150 * 1024] ^= 1;
    const std::string comment = "version:0.4.0";
    const std::string mismatch = "error: the update's signature does not match the downloaded file";
    for (const auto algorithm : {Algorithm::Prehashed, Algorithm::Legacy}) {
        const std::string signature = key.sign(data, comment, algorithm);
        // The 1 MiB piece is larger than the verifier's buffer, so each read is bounded by the
        // buffer instead of the reader.
        for (const std::size_t piece : {std::size_t{1000}, std::size_t{1} << 20}) {
            SCOPED_TRACE(piece);
            const auto verified = [&](const DataReader& reader) {
                const auto result = verify_minisign(reader, key.public_key(), signature);
                return result ? *result : "error: " + result.error();
            };
            EXPECT_EQ(verified(pieces_of(data, piece)), comment);
            EXPECT_EQ(verified(pieces_of(changed, piece)), mismatch);
            // Dropping the last byte must also fail: the end of the data counts as part of what is
            // signed.
            EXPECT_EQ(verified(pieces_of(data.substr(0, data.size() - 1), piece)), mismatch);
            // The reader's own error text must come back unchanged instead of a mismatch.
            EXPECT_EQ(verified(pieces_of(data, piece, 100 * 1024)), "error: gone");
        }
    }
}

TEST(Minisign, FindsTheSignedVersionField) {
    EXPECT_EQ(signed_version("timestamp:1\tversion:0.4.0\tfile:x"), "0.4.0");
    EXPECT_EQ(signed_version("version:"), "");
    // " version:" follows a space, not a tab, so it is no field start; the next case fails the
    // same way because of its leading space.
    EXPECT_EQ(signed_version("timestamp:1\tfile:x version:0.4.0"), std::nullopt);
    EXPECT_EQ(signed_version("timestamp:1\t version:0.4.0"), std::nullopt);
    EXPECT_EQ(signed_version(""), std::nullopt);
}

}  // namespace
}  // namespace brondal::app::update
