/*
 * Checks the store that keeps sign-in cookies and the overlay token in protected files. Values
 * become JSON, pass through the supplied protection and land in one folder with owner-only access.
 * The tests unprotect the raw files to inspect that JSON and list the folder to catch leftovers.
 * Unusable contents read as absent, while a failed write is reported to the caller.
 */
#include "src/vornpilot/credential_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>
#include <vector>

#include "src/platform/fake/fake_protection.h"
#include "tests/support/temp_dir.h"

namespace vo::vornpilot {
namespace {

namespace fs = std::filesystem;

// A key place that can store no key: every protection fails, as with a broken keyring.
std::unique_ptr<platform::DataProtection> refusing_protection() {
  auto source = std::make_unique<platform::MemoryKeySource>();
  // Set while the source is still held here, because the next lines move it into the list and
  // leave this pointer null.
  source->fail_store = true;
  std::vector<std::unique_ptr<platform::KeySource>> sources;
  sources.push_back(std::move(source));
  return std::make_unique<platform::KeyedProtection>(std::move(sources));
}

class CredentialStoreTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  // Declared before store_, which keeps only the raw pointer. Members are destroyed in reverse
  // order, so the protection outlives the store.
  std::unique_ptr<platform::DataProtection> protection_ = platform::make_fake_protection();
  CredentialStore store_{dir_.path() / "local", protection_.get()};

  // Throws if the folder does not exist yet, so call it after a successful store. The listing
  // order is unspecified, which is harmless while one file is expected.
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_.path() / "local")) out.push_back(e.path().filename().string());
    return out;
  }
  std::string plain_of(const fs::path& file) {
    std::string raw = test::read_file(file);
    auto plain = protection_->unprotect({reinterpret_cast<const uint8_t*>(raw.data()), raw.size()});
    EXPECT_TRUE(plain.has_value());
    // A failed unprotect is recorded above but does not stop the test, so the empty optional must
    // not be dereferenced.
    return plain ? std::string(plain->begin(), plain->end()) : std::string();
  }
};

TEST_F(CredentialStoreTest, TheJarIsKeyedByTheExactDomainAndStoredPrivately) {
  EXPECT_FALSE(store_.get_saved_cookie("https://a.example"));
  ASSERT_TRUE(store_.store_cookie("https://a.example", "sid=1; x=2"));
  ASSERT_TRUE(store_.store_cookie("https://b.example", "sid=b"));
  EXPECT_EQ(store_.get_saved_cookie("https://a.example"), "sid=1; x=2");
  // The store does not normalise domains: a trailing slash is a different key, so callers have to
  // trim before storing and before looking up.
  EXPECT_FALSE(store_.get_saved_cookie("https://a.example/"));
  EXPECT_EQ(store_.cookie_path().filename(), "vornpilot_cookies.bin");
  EXPECT_EQ(test::read_file(store_.cookie_path()).find("sid=1"), std::string::npos);
  EXPECT_EQ(plain_of(store_.cookie_path()), R"({"https://a.example":"sid=1; x=2","https://b.example":"sid=b"})");
  struct stat st{};
  ASSERT_EQ(::stat(store_.cookie_path().c_str(), &st), 0);
  // The mask removes the file type bits and leaves the permissions, read and write for the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Forgetting an unknown domain succeeds and leaves both entries in place.
  ASSERT_TRUE(store_.forget_cookie("https://nowhere.example"));
  EXPECT_EQ(store_.load_cookie_jar().size(), 2u);
  ASSERT_TRUE(store_.forget_cookie("https://a.example"));
  EXPECT_FALSE(store_.get_saved_cookie("https://a.example"));
  EXPECT_EQ(entries(), std::vector<std::string>{"vornpilot_cookies.bin"});  // no temporary left
}

TEST_F(CredentialStoreTest, ADamagedJarReadsEmptyAndTheNextStoreReplacesIt) {
  fs::create_directories(dir_.path() / "local");
  for (std::string bad : {std::string("not a blob"), std::string()}) {
    test::write_file(store_.cookie_path(), bad);
    EXPECT_TRUE(store_.load_cookie_jar().empty());
  }
  // A protected blob whose JSON has a value that is no string.
  std::string plain = R"({"https://a.example":1})";
  // The blob is properly protected, so unprotecting works and the empty result comes from the JSON
  // check. One bad value makes the whole jar read as empty.
  auto blob = protection_->protect({reinterpret_cast<const uint8_t*>(plain.data()), plain.size()});
  test::write_file(store_.cookie_path(), std::string(blob->begin(), blob->end()));
  EXPECT_TRUE(store_.load_cookie_jar().empty());
  ASSERT_TRUE(store_.store_cookie("https://c.example", "k=v"));
  EXPECT_EQ(store_.load_cookie_jar(), (CookieJar{{"https://c.example", "k=v"}}));
}

TEST_F(CredentialStoreTest, TheTokenFileRoundTripsAndDeletesQuietly) {
  EXPECT_FALSE(store_.load_vornpilot_token());
  // Deleting a token that was never saved counts as success, so sign-out needs no check
  // beforehand.
  EXPECT_TRUE(store_.delete_vornpilot_token());
  // An empty steam id is a valid value and comes back as empty, not as a missing token.
  ASSERT_TRUE(store_.save_vornpilot_token({"tok", ""}));
  EXPECT_EQ(store_.load_vornpilot_token(), (OverlayToken{"tok", ""}));
  EXPECT_EQ(plain_of(store_.vornpilot_token_path()), R"({"token":"tok","steam_id":""})");
  struct stat st{};
  ASSERT_EQ(::stat(store_.vornpilot_token_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(store_.delete_vornpilot_token());
  EXPECT_FALSE(store_.load_vornpilot_token());
}

TEST_F(CredentialStoreTest, ATokenThatCannotBeSentInAHeaderReadsAsNone) {
  // A line break would start a second header line in a request. The NUL case gives its length of 3
  // because the literal would otherwise shrink to "t".
  for (std::string bad : {std::string("tok\r\nX: 1"), std::string("t\0k", 3)}) {
    // Saving accepts the text; the refusal happens on loading, so a file that already holds such a
    // token is covered too.
    ASSERT_TRUE(store_.save_vornpilot_token({bad, "1"}));
    EXPECT_FALSE(store_.load_vornpilot_token());
  }
}

TEST(OverlayTokenReader, BothKeysAreRequiredAndARepeatedKeyIsRefused) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Unknown keys are ignored, but a repeated token is refused instead of letting one of the two
  // win, and a number is not taken for a string.
  for (auto c : {Case{R"({"token":"t","steam_id":"s","extra":1})", true}, Case{R"({"token":"t"})", false},
                 Case{R"({"steam_id":"s"})", false}, Case{R"({"token":"t","token":"u","steam_id":"s"})", false},
                 Case{R"({"token":1,"steam_id":"s"})", false}, Case{"[]", false}, Case{"", false}}) {
    EXPECT_EQ(read_overlay_token(c.text).has_value(), c.ok) << c.text;
  }
}

TEST_F(CredentialStoreTest, AFailedProtectionWritesNothingAndKeepsTheOldFile) {
  ASSERT_TRUE(store_.save_vornpilot_token({"old", "1"}));
  auto refusing = refusing_protection();
  // Both stores share one folder, so the failing save aims at the very file that holds the old
  // token.
  CredentialStore broken(dir_.path() / "local", refusing.get());
  auto saved = broken.save_vornpilot_token({"new", "2"});
  ASSERT_FALSE(saved);
  // The error text must include a hexadecimal code.
  EXPECT_NE(saved.error().find("(0x"), std::string::npos) << saved.error();
  EXPECT_FALSE(broken.store_cookie("https://a.example", "x=1"));
  EXPECT_EQ(store_.load_vornpilot_token(), (OverlayToken{"old", "1"}));
  // The failed cookie store left neither a jar nor a temporary file behind.
  EXPECT_EQ(entries(), std::vector<std::string>{"vornpilot_token.bin"});
}

// Many sign-ins storing their domains at once: each load-change-save is whole, so no
// domain is lost (without the per-file lock two writers would overwrite each other's jar).
TEST_F(CredentialStoreTest, ConcurrentStoresKeepEveryDomain) {
  constexpr int kThreads = 8;
  constexpr int kEach = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kEach; ++i)
        EXPECT_TRUE(store_.store_cookie("https://s" + std::to_string(t) + "-" + std::to_string(i) + ".example", "c=1"));
    });
  }
  for (auto& th : threads) th.join();
  // The names run from s0-0 to s7-9, 80 distinct domains, so a single lost update would lower the
  // count.
  EXPECT_EQ(store_.load_cookie_jar().size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(entries(), std::vector<std::string>{"vornpilot_cookies.bin"});
}

}  // namespace
}  // namespace vo::vornpilot
