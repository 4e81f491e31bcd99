#pragma once

// The text of a SavedVariables file for the parser, read a piece at a time so that memory stays small
// however large the file is. Invalid UTF-8 is replaced exactly as in the lossy decoding of the whole file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <system_error>

#include "common/expected.hpp"
#include "platform/files.hpp"
#include "savedvars/text_source.hpp"

namespace brondal::core {

inline constexpr std::size_t SAVED_VARIABLES_PIECE_BYTES = std::size_t{256} << 10;

// Gives a block of page memory of that many bytes back.
struct ReleasePages {
    std::size_t bytes;
    void operator()(char* data) const;
};

// The text of one read of a file that others may be writing meanwhile.
class FileText : public savedvars::TextSource {
  public:
    // Why the text ended before the file did: a failed read, or `FileError::TooLarge` once the file grew
    // beyond the limit. Unset when the whole file was read.
    virtual std::error_code error() const = 0;
    // Whether the file grew beyond its size at open, or ended short of it, while it was read: the text
    // may then be no whole version of the file.
    virtual bool changed() const = 0;
};

class SavedVariablesText final : public FileText {
  public:
    // Refuses what is not a regular file, and a file above `max_bytes` as `FileError::TooLarge`.
    static Expected<SavedVariablesText, std::error_code> open(
        const std::filesystem::path& path, std::uint64_t max_bytes,
        std::size_t piece_bytes = SAVED_VARIABLES_PIECE_BYTES);

    std::string_view next_piece(std::size_t kept) override;
    // The file's bytes, not their decoding, which may be up to three times larger.
    std::size_t expected_size() const override {
        return static_cast<std::size_t>(std::max(size_at_open_, read_bytes_));
    }
    std::pmr::memory_resource* spare_memory() override { return spare_.get(); }
    std::error_code error() const override { return error_; }
    bool changed() const override {
        return read_bytes_ > size_at_open_ || (reached_end_ && read_bytes_ < size_at_open_);
    }

  private:
    SavedVariablesText(platform::StreamedFile file, std::uint64_t size, std::uint64_t max_bytes,
                       std::size_t piece_bytes)
        : file_(std::move(file)), size_at_open_(size), max_bytes_(max_bytes), piece_bytes_(piece_bytes) {}
    // Room for at least `capacity` bytes from the block's start, keeping those filled where they are in it.
    void grow(std::size_t capacity);
    std::size_t start() const { return static_cast<std::size_t>(bytes_ - block_); }
    std::size_t room() const { return capacity_ - start(); }
    // Replaces the invalid UTF-8 in the bytes from `begin` to `end`, moving those held back after them;
    // gives where the replaced bytes end.
    std::size_t decode(std::size_t begin, std::size_t end);

    platform::StreamedFile file_;
    std::uint64_t size_at_open_;
    std::uint64_t max_bytes_;
    std::size_t piece_bytes_;
    std::uint64_t read_bytes_ = 0;
    // The text given last, then the bytes read but held back for the next piece. Left unfilled until
    // read into, so that no page of it is touched before then.
    char* bytes_ = nullptr;
    // The block that holds them, and its size; the text starts where the system's next read into it lands
    // on a 64-byte line.
    char* block_ = nullptr;
    std::size_t capacity_ = 0;
    // Where `bytes_` lies: in the first block, and in a larger one once a long token needed more. The
    // first block's rest is `spare_` (a huge page is committed whole), lent to the parse, so that block
    // stays until the read ends.
    std::unique_ptr<char[], ReleasePages> first_block_{nullptr, ReleasePages{0}};
    std::unique_ptr<char[], ReleasePages> larger_block_{nullptr, ReleasePages{0}};
    std::unique_ptr<std::pmr::monotonic_buffer_resource> spare_;
    std::size_t given_ = 0;
    std::size_t filled_ = 0;
    std::string decoded_;
    bool ended_ = false;
    bool reached_end_ = false;
    std::error_code error_;
};

}  // namespace brondal::core
