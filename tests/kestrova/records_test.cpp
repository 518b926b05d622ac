/*
 * Checks how account records are read from JSON text and written back: the sign-in state, the
 * answer to a token exchange and the stored token. Each reader gets a table of texts to accept or
 * refuse, and where the reason matters a part of the error message is compared as well. Separate
 * checks then look at the values taken from accepted texts. The writers are compared with exact
 * strings, and a written state is finally fed to its reader, so the two sides must change
 * together.
 */
#include "src/kestrova/records.h"

#include <gtest/gtest.h>

namespace vo::kestrova {
namespace {

// Only the two required members are present, so this is the smallest user the reader accepts.
constexpr const char* kUser = R"({"id":"u1","displayName":"Rexa"})";

// The user is pasted in as raw JSON, not quoted or escaped: passing "null" yields a JSON null, not
// a string.
std::string state_with_user(const std::string& user) {
  return R"({"loggedIn":true,"guildMember":true,"onKestrovaServer":false,"user":)" + user + "}";
}

// Shared by the two tables that check messages. An empty error_has means that only success or
// failure is checked.
struct ReadCase {
  const char* name;
  std::string text;
  bool ok;
  std::string error_has;  // part of the reader's message, when it matters
};

// Absent and null are not the same everywhere: steamId may be null, while steamVerified may be
// left out but not be null. Unknown keys are skipped, yet their values must still be well-formed,
// so [1,,2] fails the read. A repeated key fails even when its first value was null. With several
// flags missing, the message names loggedIn first.
TEST(AuthStateReader, Table) {
  const std::vector<ReadCase> cases = {
      {"flags only", R"({"loggedIn":true,"guildMember":true,"onKestrovaServer":false})", true, ""},
      {"user null", state_with_user("null"), true, ""},
      {"user without displayName", state_with_user(R"({"id":"u1"})"), false, "missing field `displayName`"},
      {"steamVerified missing", state_with_user(kUser), true, ""},
      {"steamVerified null", state_with_user(R"({"id":"u1","displayName":"R","steamVerified":null})"), false,
       "invalid type: null"},
      {"steamVerified as text", state_with_user(R"({"id":"u1","displayName":"R","steamVerified":"true"})"), false, ""},
      {"steamId as number", state_with_user(R"({"id":"u1","displayName":"R","steamId":7})"), false, "invalid type"},
      {"steamId null", state_with_user(R"({"id":"u1","displayName":"R","steamId":null})"), true, ""},
      {"extra keys everywhere",
       R"({"x":{"a":[1,{"b":null}]},"loggedIn":true,"guildMember":false,"onKestrovaServer":true,)"
       R"("user":{"id":"u","displayName":"d","more":[[]]},"tail":[1,2]})",
       true, ""},
      {"key differing in case is skipped", R"({"LoggedIn":true,"guildMember":true,"onKestrovaServer":false})", false,
       "missing field `loggedIn`"},
      {"duplicate", R"({"loggedIn":true,"loggedIn":true,"guildMember":true,"onKestrovaServer":false})", false,
       "duplicate field `loggedIn`"},
      {"duplicate after null", R"({"loggedIn":true,"guildMember":true,"onKestrovaServer":false,"error":null,"error":"x"})",
       false, "duplicate field `error`"},
      {"duplicate inside the user",
       state_with_user(R"({"id":"u1","id":"u2","displayName":"R"})"), false, "duplicate field `id`"},
      {"flag missing", R"({"loggedIn":true,"guildMember":true})", false, "missing field `onKestrovaServer`"},
      {"first missing flag named", R"({"onKestrovaServer":true})", false, "missing field `loggedIn`"},
      {"flag null", R"({"loggedIn":null,"guildMember":true,"onKestrovaServer":false})", false, ""},
      {"flag as number", R"({"loggedIn":1,"guildMember":true,"onKestrovaServer":false})", false, ""},
      {"not an object", "[true,true,false]", false, "struct AuthState"},
      {"null document", "null", false, "struct AuthState"},
      {"whitespace around", " \r\n\t{\"loggedIn\":false,\"guildMember\":false,\"onKestrovaServer\":false}\n ", true, ""},
      {"text after the object", R"({"loggedIn":false,"guildMember":false,"onKestrovaServer":false} x)", false, ""},
      {"two objects", R"({"loggedIn":false,"guildMember":false,"onKestrovaServer":false}{})", false, ""},
      {"byte-order mark", "\xEF\xBB\xBF{\"loggedIn\":false,\"guildMember\":false,\"onKestrovaServer\":false}", false, ""},
      {"malformed unknown member", R"({"x":[1,,2],"loggedIn":false,"guildMember":false,"onKestrovaServer":false})", false,
       ""},
      {"empty", "", false, ""},
  };
  for (const auto& c : cases) {
    auto got = read_auth_state(c.text);
    EXPECT_EQ(got.has_value(), c.ok) << c.name << (got ? "" : ": " + got.error());
    // The error text exists only after a failed read, so that is tested before looking into it.
    if (!got && !c.error_has.empty()) {
      EXPECT_NE(got.error().find(c.error_has), std::string::npos) << c.name << ": " << got.error();
    }
  }
}

// Nothing is trimmed or rejected for being empty: " x " keeps its spaces and an empty id is
// accepted. Escaped quotes are decoded, and a null member comes out as absent.
TEST(AuthStateReader, ValuesAreTakenExactly) {
  auto got = read_auth_state(
      R"({"loggedIn":true,"guildMember":false,"onKestrovaServer":true,"error":" x ",)"
      R"("user":{"id":"","displayName":"D \"q\"","discordDisplayName":null,"steamId":"7","steamName":"S",)"
      R"("steamVerified":true,"avatarUrl":"https://a/b.png"}})");
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_TRUE(got->logged_in);
  EXPECT_FALSE(got->guild_member);
  EXPECT_TRUE(got->on_kestrova_server);
  EXPECT_EQ(got->error, " x ");
  ASSERT_TRUE(got->user);
  EXPECT_EQ(got->user->id, "");
  EXPECT_EQ(got->user->display_name, "D \"q\"");
  EXPECT_FALSE(got->user->discord_display_name);
  EXPECT_EQ(got->user->steam_id, "7");
  EXPECT_TRUE(got->user->steam_verified);
  EXPECT_EQ(got->user->avatar_url, "https://a/b.png");

  auto plain = read_auth_state(state_with_user(kUser));
  ASSERT_TRUE(plain.has_value());
  // A missing steamVerified reads as false, so an account counts as verified only when the text
  // says so.
  EXPECT_FALSE(plain->user->steam_verified);
}

// Unlike in the sign-in state, the user is required here and null is refused. When both members
// are missing, the token is the one reported.
TEST(ExchangeResponseReader, Table) {
  const std::vector<ReadCase> cases = {
      {"token and user", R"({"token":"t","user":{"id":"u","displayName":"d"},"extra":{}})", true, ""},
      {"user null", R"({"token":"t","user":null})", false, "invalid type: null"},
      {"both missing reports the token", R"({"other":1})", false, "missing field `token`"},
      {"user missing", R"({"token":"t"})", false, "missing field `user`"},
      {"token null", R"({"token":null,"user":{"id":"u","displayName":"d"}})", false, ""},
      {"token twice", R"({"token":"a","token":"b","user":{"id":"u","displayName":"d"}})", false,
       "duplicate field `token`"},
      {"bad nested user", R"({"token":"t","user":{"id":"u"}})", false, "missing field `displayName`"},
      {"not an object", R"("t")", false, "struct ExchangeResponse"},
  };
  for (const auto& c : cases) {
    auto got = read_exchange_response(c.text);
    EXPECT_EQ(got.has_value(), c.ok) << c.name << (got ? "" : ": " + got.error());
    if (!got && !c.error_has.empty()) {
      EXPECT_NE(got.error().find(c.error_has), std::string::npos) << c.name << ": " << got.error();
    }
  }
  // The user comes before the token here, to show that the order of the keys does not matter.
  auto got = read_exchange_response(R"({"user":{"id":"u","displayName":"d"},"token":"tok"})");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->token, "tok");
  EXPECT_EQ(got->user.id, "u");
}

TEST(StoredTokenReader, Table) {
  struct Case {
    const char* name;
    std::string text;
    // std::nullopt means the read must fail, while an empty string means it must succeed with an
    // empty token.
    std::optional<std::string> token;
  };
  const std::vector<Case> cases = {
      {"token", R"({"token":"abc"})", "abc"},
      {"empty token", R"({"token":""})", ""},
      {"escapes", R"({"token":"a\u00e9\n"})", "a\xC3\xA9\n"},
      {"extra keys", R"({"v":2,"token":"abc","meta":{"k":[1]}})", "abc"},
      {"line breaks around", "\n{\"token\":\"abc\"}\r\n", "abc"},
      {"text after the object", R"({"token":"abc"}garbage)", std::nullopt},
      {"key in capitals", R"({"Token":"abc"})", std::nullopt},
      {"token null", R"({"token":null})", std::nullopt},
      {"token number", R"({"token":5})", std::nullopt},
      {"duplicate after null", R"({"token":null,"token":"abc"})", std::nullopt},
      {"array form", R"(["abc"])", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = read_stored_token(c.text);
    if (c.token) {
      // A failure has to stop the test here, because the next line dereferences the result.
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error();
      EXPECT_EQ(got->token, *c.token) << c.name;
    } else {
      EXPECT_FALSE(got.has_value()) << c.name;
    }
  }
}

TEST(AccountWriters, EveryMemberInDeclaredOrderAbsentAsNull) {
  // The server flag and the error are left untouched, so the expected text also fixes their
  // defaults, false and null.
  AuthState s;
  s.logged_in = true;
  s.guild_member = true;
  // The values are matched by position: id, display name, Discord name, Steam id, Steam name,
  // verified flag, avatar address. Reordering the fields would silently shift them.
  s.user = AuthUser{"u1", "Rexa", std::nullopt, "76", std::nullopt, true, std::nullopt};
  EXPECT_EQ(write_auth_state(s),
            R"({"loggedIn":true,"guildMember":true,"onKestrovaServer":false,"user":{"id":"u1","displayName":"Rexa",)"
            R"("discordDisplayName":null,"steamId":"76","steamName":null,"steamVerified":true,"avatarUrl":null},"error":null})");
  // A signed-out state carries only its reason: every flag is false and there is no user.
  EXPECT_EQ(write_auth_state(signed_out_state("session-expired")),
            R"({"loggedIn":false,"guildMember":false,"onKestrovaServer":false,"user":null,"error":"session-expired"})");
  EXPECT_EQ(write_stored_token({"a\"b"}), R"({"token":"a\"b"})");

  // What is written reads back as the same record.
  auto back = read_auth_state(write_auth_state(s));
  ASSERT_TRUE(back.has_value());
  // This holds only because the reader accepts the nulls that the writer puts in for absent
  // members and turns them back into absent ones.
  EXPECT_EQ(*back, s);
}

}  // namespace
}  // namespace vo::kestrova
