/*
 * Checks the token file on a real temporary folder: what is written, who may read it, and which
 * contents count as a token. A save wraps the token in a small JSON record, protects it and
 * replaces the file; a load undoes these steps and gives nothing if one of them fails. The store
 * only points at its protection object, which therefore has to outlive it. One test runs readers
 * and writers in parallel, and others make the protection or the file system fail.
 */
#include "src/kestrova/token_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "src/platform/fake/fake_protection.h"
#include "tests/support/temp_dir.h"

namespace vo::kestrova {
namespace {

namespace fs = std::filesystem;

// A view, not a copy: the string has to outlive the call that uses the bytes.
std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Protection that refuses to protect (a broken key place).
class RefusingProtection : public platform::DataProtection {
 public:
  // Carries an error code so that the test can see it reach the caller in the text, as
  // "(0x80090016)".
  std::expected<platform::Bytes, std::string> protect(std::span<const uint8_t>) override {
    return std::unexpected(platform::protection_error("no key could be stored", platform::kErrKeyUnavailable));
  }
  std::expected<platform::Bytes, std::string> unprotect(std::span<const uint8_t>) override {
    return std::unexpected("unused");
  }
};

// store_ keeps the raw pointer from protection_.get(), so protection_ is declared first and is
// destroyed after it.
class TokenStoreTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  std::unique_ptr<platform::DataProtection> protection_ = platform::make_fake_protection();
  TokenStore store_{token_file_in(dir_.path() / "local"), protection_.get()};

  // Lists the names in the token's folder, to show leftovers of a save. The iterator throws if the
  // folder does not exist, so a save has to come first.
  std::vector<std::string> folder_entries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(store_.file.parent_path())) out.push_back(e.path().filename().string());
    return out;
  }
};

TEST_F(TokenStoreTest, ASavedTokenIsProtectedPrivateAndReadsBack) {
  ASSERT_TRUE(save_platform_token(store_, "tok-123").has_value());
  EXPECT_EQ(store_.file.filename(), "vaelmorcorvan_auth_token.bin");

  std::string raw = test::read_file(store_.file);
  // Neither the token nor the record's key may be found in the raw bytes; undoing the protection
  // then has to give the exact record, which fixes the stored format.
  EXPECT_EQ(raw.find("tok-123"), std::string::npos);
  EXPECT_EQ(raw.find("token"), std::string::npos);
  auto plain = protection_->unprotect(bytes_of(raw));
  ASSERT_TRUE(plain.has_value()) << plain.error();
  EXPECT_EQ(std::string(plain->begin(), plain->end()), R"({"token":"tok-123"})");

  struct stat st {};
  ASSERT_EQ(::stat(store_.file.c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type; 0600 is read and write for the
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(load_platform_token(store_), "tok-123");
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"vaelmorcorvan_auth_token.bin"});  // no temporary left
}

TEST_F(TokenStoreTest, AnotherSaveReplacesTheTokenAndStaysPrivateUnderAWideUmask) {
  // With a umask of 0 the system takes no permission bits away, so 0600 can come only from the
  // save itself. The umask holds for the whole process and is put back after the saves.
  mode_t old = ::umask(0);
  ASSERT_TRUE(save_platform_token(store_, "first").has_value());
  ASSERT_TRUE(save_platform_token(store_, "").has_value());
  ::umask(old);
  EXPECT_EQ(load_platform_token(store_), "");  // an empty token is a token
  struct stat st {};
  ASSERT_EQ(::stat(store_.file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Each row breaks a different step of the load: no file, bytes that were never protected, another
// key, a record without its key, extra text after the record, no bytes. All of them mean "not
// signed in" and not an error.
TEST_F(TokenStoreTest, UnreadableContentsAreNoToken) {
  // A second fake protection has a different key, so its output cannot be read by the store's own.
  auto other = platform::make_fake_protection();
  auto blob_of = [](platform::DataProtection& p, const std::string& plain) {
    auto b = p.protect(bytes_of(plain));
    return std::string(b->begin(), b->end());
  };
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // none: no file
  };
  for (const Case& c : std::vector<Case>{
           {"no file", std::nullopt},
           {"plain JSON", std::string(R"({"token":"abc"})")},
           {"another user's key", blob_of(*other, R"({"token":"abc"})")},
           {"not a StoredToken", blob_of(*protection_, R"({"tok":"abc"})")},
           {"text after the record", blob_of(*protection_, R"({"token":"abc"} trailing)")},
           {"empty file", std::string()},
       }) {
    // Removed each time so that the row without bytes really meets no file and no row sees the one
    // before it.
    fs::remove(store_.file);
    if (c.bytes) test::write_file(store_.file, *c.bytes);
    EXPECT_FALSE(load_platform_token(store_).has_value()) << c.name;
  }
}

// A save has to swap the file in one step. Written in place, it would let the reader find it empty
// or cut short, which counts as a miss.
TEST_F(TokenStoreTest, ReadersNeverMeetAHalfWrittenFile) {
  // Saved before the reader starts, so a token exists from its first read and a miss can come only
  // from a replacement.
  ASSERT_TRUE(save_platform_token(store_, std::string(4096, 'a')).has_value());
  std::atomic<bool> done{false};
  std::atomic<int> misses{0}, reads{0};
  std::thread reader([&] {
    while (!done) {
      if (!load_platform_token(store_)) ++misses;
      ++reads;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w) {
    writers.emplace_back([&, w] {
      // 300 saves in all from two threads, with lengths from 4096 to 4245, so old and new contents
      // differ in size as well as in letters.
      for (int i = 0; i < 150; ++i) ASSERT_TRUE(save_platform_token(store_, std::string(4096 + i, 'b' + w)).has_value());
    });
  }
  for (auto& t : writers) t.join();
  done = true;
  reader.join();
  // Without a single read the zero misses below would prove nothing.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(misses.load(), 0);
  // The writers overlap, so this also shows that neither leaves a temporary file behind.
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"vaelmorcorvan_auth_token.bin"});
}

// Protecting fails before the file is touched, so the user stays signed in with the old token.
TEST_F(TokenStoreTest, AFailedSaveLeavesThePreviousTokenInPlace) {
  ASSERT_TRUE(save_platform_token(store_, "kept").has_value());
  RefusingProtection refusing;
  auto failed = save_platform_token(TokenStore{store_.file, &refusing}, "new");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "no key could be stored (0x80090016)");
  EXPECT_EQ(load_platform_token(store_), "kept");

  // A folder that cannot be made: the operating system's message, nothing written.
  test::write_file(dir_.path() / "blocked", "a file");
  // "blocked" is a plain file, so no folder of that name can be made to hold x.bin.
  auto blocked = save_platform_token(TokenStore{dir_.path() / "blocked" / "x.bin", protection_.get()}, "t");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_FALSE(blocked.error().empty());
}

// A stored token that would split the request's header is no sign-in at all.
TEST_F(TokenStoreTest, ATokenWithLineBreaksOrNulReadsAsNone) {
  // The length 5 is needed for the third text: without it the string would end at the NUL and be
  // the harmless "tok".
  for (std::string bad : {std::string("tok\r\nX-Evil: 1"), std::string("tok\nx"), std::string("tok\0x", 5),
                          std::string("tok\x7f")}) {
    // The save accepts these texts; it is the load that refuses them.
    ASSERT_TRUE(save_platform_token(store_, bad).has_value());
    EXPECT_FALSE(load_platform_token(store_)) << bad;
  }
  // A tab is the control character that is let through, and it comes back unchanged.
  ASSERT_TRUE(save_platform_token(store_, "tok\twith-tab").has_value());
  EXPECT_EQ(load_platform_token(store_), "tok\twith-tab");
}

// Deleting means "no token afterwards", so a missing file is a success, before the first save as
// well as after a deletion.
TEST_F(TokenStoreTest, DeletingAMissingFileSucceeds) {
  EXPECT_TRUE(delete_platform_token(store_).has_value());
  ASSERT_TRUE(save_platform_token(store_, "t").has_value());
  EXPECT_TRUE(delete_platform_token(store_).has_value());
  EXPECT_FALSE(fs::exists(store_.file));
  EXPECT_TRUE(delete_platform_token(store_).has_value());

  // Anything else that stops the removal is an error.
  fs::create_directories(store_.file / "inside");
  auto refused = delete_platform_token(store_);
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(refused.error().empty());
}

}  // namespace
}  // namespace vo::kestrova
