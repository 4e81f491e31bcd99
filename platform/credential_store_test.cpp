// The store tests talk to a real Secret Service: run them under scripts/with-keyring.

#include "platform/credential_store.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/testing/error_of.hpp"
#include "platform/linux/credential_schema.hpp"

namespace brondal::platform {
namespace {

using Kind = CredentialError::Kind;

// ctest runs each test in its own process against one keyring, so every test keeps to its own service.
std::string test_service() {
    // Appending the running test's name gives each test a distinct service, so tests can't see
    // each other's items in the shared keyring.
    return std::string("com.brondal.uploader.test.") +
           testing::UnitTest::GetInstance()->current_test_info()->name();
}

CredentialEntry entry_for(std::string_view user) {
    // value() presumes create accepts these names, which holds for the URLs passed below.
    return CredentialEntry::create(test_service(), user).value();
}

TEST(CredentialEntry, TargetNameIsUserThenService) {
    auto entry = CredentialEntry::create("com.brondal.uploader", "https://brondal.gg/");
    ASSERT_TRUE(entry);
    // The user comes first, then the dot, then the service; the user's trailing slash is kept as
    // is.
    EXPECT_EQ(entry->target(), "https://brondal.gg/.com.brondal.uploader");
    EXPECT_EQ(entry->user(), "https://brondal.gg/");
    EXPECT_EQ(entry->service(), "com.brondal.uploader");
}

TEST(CredentialEntry, RefusesNamesTheStoreCannotHold) {
    struct Case {
        std::string user;
        bool accepted;
        Kind kind;
    };
    // Lengths sit on either side of the 513-byte user limit; the NUL case needs the
    // explicit-length constructor, since a bare literal would end at the NUL. The accepted case's
    // kind is never read.
    const Case cases[] = {
        {std::string(513, 'u'), true, {}},
        {std::string(514, 'u'), false, Kind::TooLong},
        {std::string("bad\xff"), false, Kind::Invalid},
        {std::string("a\0b", 3), false, Kind::Invalid},
    };
    for (const Case& c : cases) {
        auto entry = CredentialEntry::create("com.brondal.uploader", c.user);
        EXPECT_EQ(entry.has_value(), c.accepted) << c.user.size();
        // The kind is checked only when rejection matched, so a wrong acceptance is reported once,
        // by the line above.
        if (!c.accepted && !entry) {
            EXPECT_EQ(entry.error().kind, c.kind) << c.user.size();
        }
    }
    auto long_user = CredentialEntry::create("com.brondal.uploader", std::string(514, 'u'));
    // Pins the exact message text that to_text builds for TooLong.
    EXPECT_EQ(error_of(long_user).to_text(), "Attribute 'user' is longer than platform limit of 513 chars");
}

TEST(CredentialSecret, LimitCountsUtf16CodeUnits) {
    const std::string three_byte_char = "\xe2\x82\xac";     // one unit
    const std::string four_byte_char = "\xf0\x9f\x90\x9f";  // two units
    struct Case {
        std::string secret;
        bool accepted;
    };
    std::string bmp_1280;
    for (int i = 0; i < 1280; ++i)
        bmp_1280 += three_byte_char;
    std::string astral_640;
    for (int i = 0; i < 640; ++i)
        astral_640 += four_byte_char;
    // 1280 three-byte characters are 3840 UTF-8 bytes but 1280 units, or 2560 bytes, and pass; 640
    // four-byte characters also make 1280 units. One extra "t" reaches 2562 bytes, so UTF-8 length
    // alone would judge these wrongly.
    const Case cases[] = {
        {std::string(1280, 't'), true},
        {std::string(1281, 't'), false},
        {bmp_1280, true},
        {bmp_1280 + "t", false},
        {astral_640, true},
        {astral_640 + "t", false},
    };
    for (const Case& c : cases) {
        auto checked = check_credential_secret(c.secret);
        EXPECT_EQ(checked.has_value(), c.accepted) << c.secret.size();
        if (!c.accepted && !checked) {
            EXPECT_EQ(checked.error().to_text(),
                      "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
        }
    }
}

TEST(CredentialSecret, RefusesWhatIsNotText) {
    // Each string fails is_valid_utf8, so the error is Invalid rather than TooLong.
    for (const std::string& secret :
         {std::string("tok\xc0\xaf"), std::string("tok\xed\xa0\x80"), std::string("\xf0\x9f\x90")}) {
        auto checked = check_credential_secret(secret);
        ASSERT_FALSE(checked) << secret;
        EXPECT_EQ(checked.error().kind, Kind::Invalid);
    }
}

class SecretServiceStoreTest : public testing::Test {
  protected:
    // Each fixture test gets a fresh store from make_system_credential_store.
    std::unique_ptr<CredentialStore> store = make_system_credential_store();
};

TEST_F(SecretServiceStoreTest, WriteReplacesAndRemoveEndsEachEntryOnItsOwn) {
    const CredentialEntry first = entry_for("https://one.example");
    const CredentialEntry second = entry_for("https://two.example");

    // Reading before any write must report NoCredential, not another error.
    auto nothing = store->read(first);
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().kind, Kind::NoCredential);

    ASSERT_TRUE(store->write(first, "token-1"));
    ASSERT_TRUE(store->write(second, "token-2"));
    // Overwriting with non-ASCII text checks that a replaced secret round-trips byte for byte and
    // leaves the second entry alone.
    ASSERT_TRUE(store->write(first, "token-1b \xe2\x82\xac"));
    EXPECT_EQ(store->read(first).value(), "token-1b \xe2\x82\xac");
    EXPECT_EQ(store->read(second).value(), "token-2");

    ASSERT_TRUE(store->remove(first));
    EXPECT_EQ(error_of(store->read(first)).kind, Kind::NoCredential);
    // Removing again must report NoCredential, and the second entry must survive the first one's
    // removal.
    EXPECT_EQ(error_of(store->remove(first)).kind, Kind::NoCredential);
    EXPECT_EQ(store->read(second).value(), "token-2");
    // Removing the second entry leaves nothing behind under this test's service.
    ASSERT_TRUE(store->remove(second));
}

TEST_F(SecretServiceStoreTest, TooLongSecretLeavesTheStoredOneInPlace) {
    const CredentialEntry entry = entry_for("https://brondal.gg");
    ASSERT_TRUE(store->write(entry, "kept"));
    // The 1281-byte secret is over the limit; the rejected write must leave "kept" readable.
    auto written = store->write(entry, std::string(1281, 't'));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, Kind::TooLong);
    EXPECT_EQ(store->read(entry).value(), "kept");
    ASSERT_TRUE(store->remove(entry));
}

TEST_F(SecretServiceStoreTest, SecretThatIsNotTextReadsAsBadEncodingAndCanBeRemoved) {
    const CredentialEntry entry = entry_for("https://brondal.gg");
    ASSERT_TRUE(store->write(entry, "placeholder"));
    // Overwrite the item's secret with bytes that are not UTF-8, as another program could have.
    SecretValue* value = secret_value_new("\xff\xfe", 2, "application/octet-stream");
    // Looks up the item by the same "service" and "user" attributes as the store's entry; if they
    // differed, read would still return "placeholder".
    ASSERT_TRUE(secret_password_store_binary_sync(&credential_schema(), SECRET_COLLECTION_DEFAULT, "test",
                                                  value, nullptr, nullptr, "service", entry.service().c_str(),
                                                  "user", entry.user().c_str(), nullptr));
    secret_value_unref(value);

    auto read = store->read(entry);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, Kind::BadEncoding);
    // An unreadable secret must not stop removal.
    EXPECT_TRUE(store->remove(entry));
}

TEST(SecretServiceStoreDeathTest, NoSessionBusMeansTheStoreIsUnavailable) {
    // The threadsafe style re-runs the test binary for the child, so the environment changes below
    // touch only the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Points the session bus at a socket that doesn't exist and drops DISPLAY, so no bus can be
    // reached; the child reports its verdict through its exit code.
    EXPECT_EXIT(
        {
            setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/brondal-bus", 1);
            unsetenv("DISPLAY");
            auto store = make_system_credential_store();
            auto read =
                store->read(CredentialEntry::create("com.brondal.uploader", "https://brondal.gg").value());
            const bool unavailable =
                !read && read.error().kind == Kind::StoreUnavailable &&
                read.error().to_text().starts_with("Couldn't access platform secure storage: ");
            std::exit(unavailable ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace brondal::platform
