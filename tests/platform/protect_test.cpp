/*
 * Checks that secrets can be sealed into blobs and opened again by the same user only, and that
 * the key behind them is kept privately. Most tests go through a User, whose protection() builds a
 * fresh object on the same folders, so whatever a second object can open depends on the key found
 * on disk. The KeyedProtection tests pass in key sources held in memory instead, to control which
 * place can be read or written. Failures are checked by the code in parentheses at the end of the
 * message.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "src/platform/fake/fake_env.h"
#include "src/platform/fake/fake_protection.h"
#include "src/platform/linux/key_store.h"
#include "src/platform/protect.h"
#include "tests/support/full_match.h"
#include "tests/support/temp_dir.h"

namespace vo::platform {
namespace {

namespace fs = std::filesystem;

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The message must start and end with a non-space character and have at least two of them,
// followed by one space and exactly eight upper-case hex digits.
bool has_error_form(const std::string& e) {
  return test::full_match(e, R"(\S.*\S \(0x[0-9A-F]{8}\))");
}

bool contains(const std::string& hay, std::string_view needle) { return hay.find(needle) != std::string::npos; }

// A user whose environment lives in a temp folder, without any session bus.
struct User {
  vo::test::TempDir dir;
  FakeEnvironment env;
  // Home and the two data folders are siblings, so a path under home never lies in a data folder.
  // The paths are only named here, not created.
  User() {
    env.home = dir.path() / "home";
    env.set("APPDATA", (dir / "roaming").string()).set("LOCALAPPDATA", (dir / "local").string());
  }
  std::unique_ptr<DataProtection> protection(UserProtectionOptions o = {}) {
    return make_user_data_protection(env, o);
  }
};

TEST(DataProtection, RoundTripsAlsoEmptyAndBinary) {
  User u;
  auto p = u.protection();
  for (const Bytes& plain : {bytes("kestrova-token-abc"), Bytes{}, Bytes{0, 1, 2, 255, 0}, Bytes(100000, 7)}) {
    auto blob = p->protect(plain);
    ASSERT_TRUE(blob) << blob.error();
    // The overhead is fixed: an empty input gives 33 bytes, 100000 bytes give 100033.
    EXPECT_EQ(blob->size(), plain.size() + 33);
    auto back = p->unprotect(*blob);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, plain);
  }
  // Another object of the same user (a later run) reads the blob.
  auto blob = p->protect(bytes("secret"));
  ASSERT_TRUE(blob);
  auto again = u.protection()->unprotect(*blob);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(text(*again), "secret");
}

TEST(DataProtection, AnotherKeyDamageAndForeignBytesFailWithTheErrorForm) {
  // Each User has a temp folder of its own and therefore a key of its own.
  User alice, bob;
  auto blob = alice.protection()->protect(bytes("alice's token"));
  ASSERT_TRUE(blob);

  auto other = bob.protection()->unprotect(*blob);
  ASSERT_FALSE(other);
  EXPECT_TRUE(has_error_form(other.error())) << other.error();
  EXPECT_TRUE(other.error().ends_with("(0x8009000B)")) << other.error();

  auto p = alice.protection();
  Bytes tampered = *blob;
  // One flipped bit must be enough. The 13-byte text gives a blob of 46 bytes, so this changes
  // byte 23.
  tampered[tampered.size() / 2] ^= 1;
  auto t = p->unprotect(tampered);
  ASSERT_FALSE(t);
  EXPECT_TRUE(has_error_form(t.error())) << t.error();

  // "abc", the empty input and the cut blob (46 - 20 = 26 bytes) are shorter than the 33 bytes of
  // overhead. The 64 letters are long enough but were never a blob.
  for (const Bytes& junk : {bytes("abc"), Bytes{}, bytes(std::string(64, 'x')), Bytes(blob->begin(), blob->end() - 20)}) {
    auto r = p->unprotect(junk);
    ASSERT_FALSE(r);
    EXPECT_TRUE(has_error_form(r.error())) << r.error();
  }
  Bytes future = *blob;
  future[4] = 2;  // a later version this program does not know
  auto f = p->unprotect(future);
  ASSERT_FALSE(f);
  // An unknown version is told apart from a wrong key, which gives 0x8009000B above.
  EXPECT_TRUE(f.error().ends_with("(0x8007000D)")) << f.error();
}

TEST(DataProtection, NoSecretInTheClearOnDisk) {
  User u;
  const std::string secret = "vp_session=SECRET-COOKIE-0123456789";
  auto p = u.protection();
  auto blob = p->protect(bytes(secret));
  ASSERT_TRUE(blob);
  EXPECT_FALSE(contains(text(*blob), secret));
  // Looks for a fragment as well, so a secret that is only partly readable is caught too.
  EXPECT_FALSE(contains(text(*blob), "SECRET"));

  // The key lies in a file of the user alone, outside the data folders.
  const fs::path key_file = default_key_file(u.env);
  ASSERT_TRUE(fs::exists(key_file));
  struct stat st {};
  ASSERT_EQ(stat(key_file.c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(key_file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const auto& folder : page_reachable_folders(u.env))
    EXPECT_FALSE(key_file.string().starts_with(folder.string())) << key_file << " in " << folder;

  // Nothing anywhere in the user's folders holds the secret.
  for (const auto& e : fs::recursive_directory_iterator(u.dir.path())) {
    if (!e.is_regular_file()) continue;
    EXPECT_FALSE(contains(vo::test::read_file(e.path()), "SECRET")) << e.path();
  }
}

TEST(DataProtection, KeyFileInsideAPageReachableFolderIsRefused) {
  User u;
  UserProtectionOptions o;
  // Leaves the key file as the only place for a key; otherwise a key kept elsewhere could make
  // protect() succeed.
  o.use_secret_service = false;
  // Lies two levels below the data folder, so comparing the parent folder alone would not find it.
  o.key_file = u.dir / "local" / "VaelmorCorvanOverlay" / "sub" / "key";
  auto r = u.protection(o)->protect(bytes("x"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(has_error_form(r.error())) << r.error();
  EXPECT_TRUE(r.error().ends_with("(0x80090016)")) << r.error();
  EXPECT_FALSE(fs::exists(*o.key_file));
}

TEST(DataProtection, LooseKeyFileIsTightenedAndDamagedOneSetAside) {
  User u;
  auto blob = u.protection()->protect(bytes("x"));
  ASSERT_TRUE(blob);
  const fs::path key_file = default_key_file(u.env);
  chmod(key_file.c_str(), 0644);
  // A new object has to load the key from the loosened file, and that load must both succeed and
  // set the mode back to 0600.
  ASSERT_TRUE(u.protection()->unprotect(*blob));
  struct stat st {};
  stat(key_file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Replaces the key by five bytes that cannot serve as one. The old blob is lost for good, but
  // protect() must recover, keep the damaged file under another name and write a usable key.
  vo::test::write_file(key_file, "short");
  auto p = u.protection();
  EXPECT_FALSE(p->unprotect(*blob));           // that key is gone
  auto fresh = p->protect(bytes("y"));         // a new key is made
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_TRUE(fs::exists(key_file.string() + ".damaged"));
  // Read through another object, which shows that the new key reached the disk.
  EXPECT_TRUE(u.protection()->unprotect(*fresh));
}

// Eight objects race to create the first key. The reader knows only the key that ended up on disk,
// so if a loser of the race had sealed with a key of its own, its blob would not open here.
TEST(DataProtection, ConcurrentFirstUseAgreesOnOneKey) {
  User u;
  std::vector<std::unique_ptr<DataProtection>> ps;
  for (int i = 0; i < 8; ++i) ps.push_back(u.protection());
  // Sized before the threads start, and each thread writes only its own slot, so no lock is
  // needed.
  std::vector<std::optional<Bytes>> blobs(ps.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < ps.size(); ++i)
    threads.emplace_back([&, i] {
      if (auto b = ps[i]->protect(bytes("t"))) blobs[i] = *b;
    });
  for (auto& t : threads) t.join();
  auto reader = u.protection();
  for (const auto& b : blobs) {
    ASSERT_TRUE(b);
    EXPECT_TRUE(reader->unprotect(*b));
  }
}

// A session bus that accepts the connection and never answers must not block.
TEST(DataProtection, HungSessionBusFallsBackToTheKeyFileInTime) {
  User u;
  const fs::path sock = u.dir / "bus";
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Nothing calls accept(): the kernel completes the connection from the backlog, so the client
  // gets through and then waits for an answer that never comes.
  ASSERT_EQ(listen(fd, 4), 0);
  u.env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + sock.string());
  UserProtectionOptions o;
  o.secret_service_time_limit = std::chrono::milliseconds(300);
  const auto start = std::chrono::steady_clock::now();
  auto p = u.protection(o);
  auto blob = p->protect(bytes("x"));
  ASSERT_TRUE(blob) << blob.error();
  EXPECT_TRUE(p->unprotect(*blob));
  // The bound covers protect() and unprotect() together, against a limit of 300 ms for the secret
  // service.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(fs::exists(default_key_file(u.env)));
  close(fd);
}

TEST(DataProtection, MissingSessionBusFallsBackAtOnce) {
  User u;
  u.env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (u.dir / "no-such-bus").string());
  auto p = u.protection();
  auto blob = p->protect(bytes("x"));
  ASSERT_TRUE(blob) << blob.error();
  EXPECT_TRUE(p->unprotect(*blob));
}

TEST(KeyedProtection, KeysOfEveryPlaceStayReadable) {
  // The preferred place is unreadable at first: the key goes to the second place.
  auto first = std::make_unique<MemoryKeySource>();
  auto second = std::make_unique<MemoryKeySource>();
  first->fail_load = true;
  // The sources move into p, which outlives these pointers' use; they allow a look at each place
  // afterwards.
  auto* first_raw = first.get();
  auto* second_raw = second.get();
  std::vector<std::unique_ptr<KeySource>> sources;
  sources.push_back(std::move(first));
  sources.push_back(std::move(second));
  KeyedProtection p(std::move(sources));
  auto blob = p.protect(bytes("old"));
  ASSERT_TRUE(blob);
  EXPECT_FALSE(first_raw->key);  // never written where it could not be read
  EXPECT_TRUE(second_raw->key);

  // Later the preferred place holds a key of its own: new blobs use it, old ones still open.
  auto* k = new MemoryKeySource;
  k->key = *random_key();
  std::vector<std::unique_ptr<KeySource>> later;
  // From here on the vector owns k, and then q does.
  later.emplace_back(k);
  auto again = std::make_unique<MemoryKeySource>();
  again->key = second_raw->key;
  later.push_back(std::move(again));
  KeyedProtection q(std::move(later));
  auto fresh = q.protect(bytes("new"));
  ASSERT_TRUE(fresh);
  // Opens the blob with the preferred key directly, so success proves which key sealed it;
  // unprotect() would accept either.
  EXPECT_TRUE(open_blob(*k->key, *fresh));
  EXPECT_EQ(text(*q.unprotect(*blob)), "old");
  EXPECT_EQ(text(*q.unprotect(*fresh)), "new");
}

TEST(KeyedProtection, NoPlaceForAKeyIsAnError) {
  auto broken = std::make_unique<MemoryKeySource>();
  // Loading works but finds no key, so one has to be made, and it cannot be stored. A blob sealed
  // with it could not be opened in a later run, so protect() must fail.
  broken->fail_store = true;
  std::vector<std::unique_ptr<KeySource>> sources;
  sources.push_back(std::move(broken));
  KeyedProtection p(std::move(sources));
  auto r = p.protect(bytes("x"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().ends_with("(0x80090016)")) << r.error();
  EXPECT_TRUE(has_error_form(r.error()));
}

TEST(ProtectionError, Form) {
  // Trailing line breaks and blanks of the system's message are cut, and the code is padded to
  // eight digits: 0xABC becomes 0x00000ABC.
  EXPECT_EQ(protection_error("The data is invalid.\r\n ", 0x8007000D), "The data is invalid. (0x8007000D)");
  EXPECT_EQ(protection_error("x", 0xABC), "x (0x00000ABC)");
}

TEST(FakeProtection, TwoInstancesAreTwoUsers) {
  auto a = make_fake_protection(), b = make_fake_protection();
  auto blob = a->protect(bytes("t"));
  ASSERT_TRUE(blob);
  EXPECT_TRUE(a->unprotect(*blob));
  EXPECT_FALSE(b->unprotect(*blob));
}

}  // namespace
}  // namespace vo::platform
