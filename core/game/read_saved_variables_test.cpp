#include "core/game/read_saved_variables.hpp"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/testing/temp_folder.hpp"
#include "savedvars/parser.hpp"
#include "sources/testing/address_space.hpp"

namespace brondal::core {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ReadSavedVariablesTest : public ::testing::Test {
  protected:
    // Records each pause and lets the test change the file before the next attempt.
    Sleeper recorder(std::function<void(std::size_t pause)> between = {}) {
        return [this, between](std::chrono::milliseconds delay) {
            pauses.push_back(delay);
            if (between) between(pauses.size());
        };
    }

    brondal::testing::TempFolder temp;
    std::filesystem::path file = temp.path() / "Stats.lua";
    std::vector<std::chrono::milliseconds> pauses;
};

TEST_F(ReadSavedVariablesTest, ReadsAtOnceWhenTheTextParses) {
    temp.write("Stats.lua",
               "X = \"a\xff"
               "b\"\nY = 2\n");
    const auto read = read_saved_variables_file(file, recorder());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->global("X")->as_string(),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(read->global("Y")->as_integer(), 2);
    EXPECT_THAT(pauses, IsEmpty());
}

TEST_F(ReadSavedVariablesTest, AnEmptyFileHasNoGlobals) {
    temp.write("Stats.lua");
    const auto read = read_saved_variables_file(file, recorder());
    ASSERT_TRUE(read);
    EXPECT_THAT(read->globals(), IsEmpty());
}

TEST_F(ReadSavedVariablesTest, ReadsAgainWhileTheGameIsStillWriting) {
    temp.write("Stats.lua", "X = {");
    const auto read = read_saved_variables_file(file, recorder([&](std::size_t pause) {
                                                    if (pause == 2) temp.write("Stats.lua", "X = {}");
                                                }));
    ASSERT_TRUE(read);
    EXPECT_THAT(pauses, ElementsAre(750ms, 750ms));
}

TEST_F(ReadSavedVariablesTest, GivesTheLastParseErrorAfterFourAttempts) {
    const auto broken = [](std::size_t lines) { return std::string(lines, '\n') + "X = ="; };
    temp.write("Stats.lua", broken(0));
    const auto read = read_saved_variables_file(
        file, recorder([&](std::size_t pause) { temp.write("Stats.lua", broken(pause)); }));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind(), SyncError::Kind::Parse);
    const auto last = savedvars::parse(broken(3));
    ASSERT_FALSE(last);
    EXPECT_EQ(read.error().text(), last.error().to_text());
    EXPECT_THAT(pauses, ElementsAre(750ms, 750ms, 750ms));
}

TEST_F(ReadSavedVariablesTest, ReadFailuresEndAtOnce) {
    temp.folder("Folder.lua");
    ASSERT_EQ(::mkfifo((temp.path() / "Fifo.lua").c_str(), 0600), 0);
    std::filesystem::resize_file(temp.write("Huge.lua"), MAX_SAVED_VARIABLES_BYTES + 1);
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"Missing.lua", "Couldn't read the file: No such file or directory"},
        {"Folder.lua", "Couldn't read the file: not a regular file"},
        {"Fifo.lua", "Couldn't read the file: not a regular file"},
        {"Huge.lua", "Couldn't read the file: the file is too large to be a SavedVariables file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = read_saved_variables_file(temp.path() / c.name, recorder());
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind(), SyncError::Kind::Read);
        EXPECT_EQ(read.error().to_text(), c.text);
    }
    EXPECT_THAT(pauses, IsEmpty());
}

TEST_F(ReadSavedVariablesTest, AFileOfExactlyTheLimitIsRead) {
    // Zero bytes don't parse, so the one pause shows the first attempt got past the size check.
    std::filesystem::resize_file(temp.write("Stats.lua"), MAX_SAVED_VARIABLES_BYTES);
    const auto read =
        read_saved_variables_file(file, recorder([&](std::size_t) { temp.write("Stats.lua", "X = 1"); }));
    ASSERT_TRUE(read);
    EXPECT_THAT(pauses, ElementsAre(750ms));
}

// The file's text for the reader, with `change` called after each piece it gives (attempts and pieces
// counted from 1), so that a test changes the file at a known point of a read.
class ChangingText final : public FileText {
  public:
    using Change = std::function<void(int attempt, int piece)>;
    ChangingText(std::unique_ptr<FileText> text, int attempt, Change change)
        : text_(std::move(text)), attempt_(attempt), change_(std::move(change)) {}
    std::string_view next_piece(std::size_t kept) override {
        const std::string_view run = text_->next_piece(kept);
        if (run.size() > kept) change_(attempt_, ++pieces_);
        return run;
    }
    std::size_t expected_size() const override { return text_->expected_size(); }
    std::error_code error() const override { return text_->error(); }
    bool changed() const override { return text_->changed(); }

  private:
    std::unique_ptr<FileText> text_;
    int attempt_;
    int pieces_ = 0;
    ChangingText::Change change_;
};

// Statements of 64 bytes each, so that a text of whole pieces parses.
std::string statements(std::size_t bytes) {
    std::string text;
    while (text.size() < bytes)
        text += "A = \"" + std::string(57, 'x') + "\"\n";
    return text;
}

// More than the budget of a small file holds, however little each byte of it needs.
const std::string& long_strings() {
    static const std::string text = [] {
        std::string strings;
        for (int i = 0; i < 40; ++i)
            strings += "Y = [[" + std::string(std::size_t{1} << 20, 'y') + "]]\n";
        return strings;
    }();
    return text;
}

TEST_F(ReadSavedVariablesTest, AFileThatChangesWhileItIsReadIsReadAgain) {
    const auto append = [&](std::string_view text) {
        std::ofstream(file, std::ios::binary | std::ios::app) << text;
    };
    const std::string changed =
        "The file couldn't be read as SavedVariables (the file changed while it was read). If the game is "
        "saving, try again in a moment.";
    struct Case {
        const char* name;
        std::string text;
        ChangingText::Change change;
        std::string outcome;
        std::size_t pauses;
    };
    const Case cases[] = {
        {"grows far beyond its size at open during the first read, then stops", "X = 1\n",
         [&](int attempt, int piece) {
             if (attempt == 1 && piece == 1) append(long_strings());
         },
         "41 globals, " + std::to_string(6 + long_strings().size()) + " bytes", 1},
        {"grows during every read", "X = 1\n",
         [&](int, int piece) {
             if (piece == 1) append("Y = 2\n");
         },
         changed, 3},
        {"is written anew during the first read, ending short of what was read",
         statements(SAVED_VARIABLES_PIECE_BYTES * 4),
         [&](int attempt, int piece) {
             if (attempt == 1 && piece == 1) temp.write("Stats.lua", "X = 2\n");
         },
         "1 globals, 6 bytes", 1},
        {"is replaced by another file during the first read: the one opened is read whole",
         statements(SAVED_VARIABLES_PIECE_BYTES * 2),
         [&](int attempt, int piece) {
             if (attempt == 1 && piece == 1) {
                 std::filesystem::rename(temp.write("Stats.lua.new", "X = 2\n"), file);
             }
         },
         std::to_string(SAVED_VARIABLES_PIECE_BYTES * 2 / 64) + " globals, " +
             std::to_string(SAVED_VARIABLES_PIECE_BYTES * 2) + " bytes",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        temp.write("Stats.lua", c.text);
        pauses.clear();
        int attempts = 0;
        const auto open =
            [&](const std::filesystem::path& path) -> Expected<std::unique_ptr<FileText>, std::error_code> {
            auto text = TRY(open_file_text(path));
            return std::make_unique<ChangingText>(std::move(text), ++attempts, c.change);
        };
        const auto read = read_saved_variables_file(file, recorder(), open);
        EXPECT_EQ(read ? std::to_string(read->globals().size()) + " globals, " +
                             std::to_string(read->text_bytes()) + " bytes"
                       : read.error().to_text(),
                  c.outcome);
        EXPECT_EQ(pauses.size(), c.pauses);
    }
}

// A sanitizer's quarantine of freed memory would grow the mapped size itself.
#ifndef BRONDAL_SANITIZED

// The automatic upload reads a file again on every save, in a process that runs for days. A run of invalid
// UTF-8 in a string triples in its decoding, so the reader's buffer grows to a size that is no whole
// number of pages.
TEST_F(ReadSavedVariablesTest, ReadingAFileAgainAndAgainKeepsTheMappedSizeFlat) {
    const std::string invalid_run(1'000'003, '\xFF');
    temp.write("Stats.lua", "X = \"" + invalid_run + "\"\n");
    const auto read_once = [&] {
        const auto read = read_saved_variables_file(file, recorder());
        ASSERT_TRUE(read);
        EXPECT_EQ(read->text_bytes(), 3 * invalid_run.size() + 7);
    };
    // The heap settles in the first reads.
    read_once();
    read_once();
    const std::size_t mapped_after_two = sources::testing::address_space_in_use();
    for (int i = 0; i < 8; ++i)
        read_once();
    // Each read left about 3 MiB mapped when the buffer's last page was kept.
    EXPECT_LT(sources::testing::address_space_in_use(), mapped_after_two + (std::size_t{2} << 20));
}

#endif

}  // namespace
}  // namespace brondal::core
