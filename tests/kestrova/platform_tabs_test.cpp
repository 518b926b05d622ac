// The graveyard, vault actions, reference library and assistant chat against the fake
// platform: what travels, and what each kind of answer becomes.
#include <gtest/gtest.h>

#include "src/kestrova/chat.h"
#include "src/kestrova/graveyard.h"
#include "src/kestrova/library.h"
#include "src/kestrova/token_store.h"
#include "src/kestrova/vault.h"
#include "tests/kestrova/kestrova_support.h"

namespace vo::kestrova {
namespace {

using test::Reply;

// The header checks below spell this token out again as "Bearer fixture-token-abc", so a change
// here has to be made in those literals too.
constexpr const char* kToken = "fixture-token-abc";

// GoogleTest builds a new fixture for each test, so recorded requests, scripted replies and the
// fake platform's state do not carry over. The exact request counts below depend on that.
struct PlatformTabsTest : ::testing::Test {
  testing::World w;
  const PlatformHttp& http() { return w.session->http; }
  // The parse result is dereferenced without a check, so call this only for a request whose body
  // is known to be valid JSON.
  json::Value body_of(const test::RecordedRequest& r) { return *json::parse(r.body); }
};

// --- graveyard ---

TEST_F(PlatformTabsTest, GraveyardAndItsHistoryAreFetchedWithTheTokenAndPassedOnUnchanged) {
  // The last argument picks the path: false fetches the graveyard itself, true its history.
  // Nothing is scripted in this test, so the figures checked below are the fake platform's own
  // data.
  auto graves = fetch_graveyard(http(), kToken, false);
  ASSERT_TRUE(graves) << graves.error();
  EXPECT_EQ((*graves)["graves"].size(), 2u);
  EXPECT_EQ((*graves)["maxRevivals"], 3);
  auto history = fetch_graveyard(http(), kToken, true);
  ASSERT_TRUE(history) << history.error();
  EXPECT_EQ((*history)["events"].size(), 3u);
  auto sent = w.platform.requests_to("/api/me/graveyard/history");
  // A count of 1 also shows that the earlier fetch of /api/me/graveyard is not listed under the
  // longer history path.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), std::optional<std::string>("Bearer fixture-token-abc"));
  EXPECT_EQ(sent[0].header("X-Overlay-Version"), std::optional<std::string>("0.2.40"));
}

// Readable JSON with a good status is returned whatever its shape, even a bare 7. On a failing
// status "message" wins over "error", and "error" is used only when "message" is absent: a message
// of 5 beside "FORBIDDEN" gives the fixed text, not "FORBIDDEN".
TEST_F(PlatformTabsTest, GraveyardAnswersBecomeValuesOrTheirTexts) {
  struct Case {
    const char* name;
    Reply reply;
    // This is the same kind of result the fetch returns, so one comparison covers both success and
    // failure.
    std::expected<json::Value, std::string> want;
  };
  const Case cases[] = {
      {"an array", Reply::json("[1,2]"), json::Value::array({1, 2})},
      {"a number", Reply::json("7"), json::Value(7)},
      {"message beside error", Reply::json(R"({"message":"sin permiso","error":"FORBIDDEN"})", 403),
       std::unexpected(std::string("sin permiso"))},
      {"error alone", Reply::json(R"({"error":"FORBIDDEN"})", 403), std::unexpected(std::string("FORBIDDEN"))},
      {"message not a string", Reply::json(R"({"message":5,"error":"FORBIDDEN"})", 403),
       std::unexpected(std::string("graveyard request failed"))},
      {"no text", Reply::json(R"([])", 500), std::unexpected(std::string("graveyard request failed"))},
  };
  for (const auto& c : cases) {
    // The reply is scripted just before the call that consumes it, which keeps every case tied to
    // its own answer on the shared path.
    w.platform.script("GET", "/api/me/graveyard", c.reply);
    EXPECT_EQ(fetch_graveyard(http(), kToken, false), c.want) << c.name;
  }
  // An HTML page fails as unreadable whatever its status.
  w.platform.script("GET", "/api/me/graveyard", Reply::text(502, "<html>bad gateway</html>", "text/html"));
  auto html = fetch_graveyard(http(), kToken, false);
  ASSERT_FALSE(html);
  EXPECT_TRUE(html.error().starts_with("graveyard parse: ")) << html.error();
  // Something must follow the prefix, namely the JSON reader's own text, but its wording is left
  // open here.
  EXPECT_GT(html.error().size(), std::string("graveyard parse: ").size());
}

// The order of the calls matters, because the fake platform remembers them: reviving g-1 uses it
// up, so the later delete of g-1 fails while g-2 can still be deleted.
TEST_F(PlatformTabsTest, GraveyardActionsPostTheGraveAndRefuseOtherActionsBeforeAnyRequest) {
  auto revived = graveyard_action(http(), kToken, "revive", "g-1");
  ASSERT_TRUE(revived) << revived.error();
  auto sent = w.platform.requests_to("/api/me/graveyard/revive");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"graveId":"g-1"})");
  EXPECT_EQ(sent[0].header("Content-Type"), std::optional<std::string>("application/json"));
  // The same grave is gone now: the platform's code comes back.
  EXPECT_EQ(graveyard_action(http(), kToken, "delete", "g-1"), std::unexpected(std::string("GRAVE_NOT_FOUND")));
  // Success here shows that the failure just above came from the missing grave and not from the
  // delete action.
  EXPECT_TRUE(graveyard_action(http(), kToken, "delete", "g-2"));

  // The calls above have already sent requests, so the count is taken now and compared after the
  // loop instead of being expected to be zero.
  size_t before = w.platform.requests().size();
  // An accepted action ends up as the last part of the request path, so names with slashes or dots
  // could lead elsewhere. "Revive" shows that the match is case-sensitive.
  for (const char* action : {"Revive", "purge", "", "../storage/delete", "revive/x"})
    EXPECT_EQ(graveyard_action(http(), kToken, action, "g-1"),
              std::unexpected(std::string("unsupported graveyard action")))
        << action;
  EXPECT_EQ(w.platform.requests().size(), before);

  w.platform.script("POST", "/api/me/graveyard/revive", Reply::text(500, "oops"));
  auto unreadable = graveyard_action(http(), kToken, "revive", "g-9");
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().starts_with("graveyard action parse: ")) << unreadable.error();
  // An empty object holds neither "message" nor "error", so the action falls back to its fixed
  // text. That text differs from the one a failed fetch gives.
  w.platform.script("POST", "/api/me/graveyard/revive", Reply::json("{}", 409));
  EXPECT_EQ(graveyard_action(http(), kToken, "revive", "g-9"), std::unexpected(std::string("graveyard action failed")));
}

TEST_F(PlatformTabsTest, AnUnreachablePlatformGivesTheRequestFunctionsText) {
  w.make_unreachable();
  auto graves = fetch_graveyard(http(), kToken, false);
  ASSERT_FALSE(graves);
  // Matching from the start proves that no graveyard prefix is put before a transport failure,
  // unlike a body that cannot be read.
  EXPECT_TRUE(graves.error().starts_with("error sending request for url (")) << graves.error();
}

// --- vault actions ---

TEST_F(PlatformTabsTest, VaultActionsSendTheSlotAndTheModeOnlyWhenGiven) {
  // An empty mode counts as given and is sent as "mode":"", while std::nullopt leaves the key out
  // of the body altogether.
  ASSERT_TRUE(storage_action(http(), kToken, "restore", "3", std::string("")));
  ASSERT_TRUE(storage_action(http(), kToken, "delete", "4", std::nullopt));
  ASSERT_TRUE(storage_action(http(), kToken, "restore", "1", std::string("swap")));
  // Requests are listed per path in the order sent, so restores[1] is the third call above; the
  // delete between them appears only under its own path. The slot travels as text, "3" and not 3.
  auto restores = w.platform.requests_to("/api/me/storage/restore");
  ASSERT_EQ(restores.size(), 2u);
  EXPECT_EQ(restores[0].body, R"({"slot":"3","mode":""})");
  EXPECT_EQ(restores[1].body, R"({"slot":"1","mode":"swap"})");
  auto deletes = w.platform.requests_to("/api/me/storage/delete");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].body, R"({"slot":"4"})");
  EXPECT_EQ(deletes[0].header("Authorization"), std::optional<std::string>("Bearer fixture-token-abc"));
}

// The tests here use save, restore and delete as valid actions. "swap" is refused because it is a
// mode, and "Save" because case counts.
TEST_F(PlatformTabsTest, AVaultActionOutsideTheThreeIsRefusedWithoutARequest) {
  size_t before = w.platform.requests().size();
  // "." and ".." would, percent-encoded or not, take the token to another path.
  for (const char* action : {".", "..", "../graveyard/delete", "Save", "swap", "", "save/x", "%2e%2e"})
    EXPECT_EQ(storage_action(http(), kToken, action, "1", std::nullopt),
              std::unexpected(std::string("unsupported storage action")))
        << action;
  EXPECT_EQ(w.platform.requests().size(), before);
}

// A 200 whose body is not JSON still succeeds, wrapped as {"raw": text}, even when empty. On a
// failing status an unreadable body gives the fixed text, where the graveyard would report a parse
// error. A null "message" still blocks "error", so "FULL" is not returned.
TEST_F(PlatformTabsTest, VaultActionAnswersFollowTheMessageErrorAndDefaultRule) {
  struct Case {
    const char* name;
    Reply reply;
    std::expected<json::Value, std::string> want;
  };
  const Case cases[] = {
      {"empty 200", Reply::text(200, ""), json::Value{{"raw", ""}}},
      {"plain 200", Reply::text(200, "OK"), json::Value{{"raw", "OK"}}},
      {"json 200", Reply::json(R"({"ok":true})"), json::Value{{"ok", true}}},
      {"409 error", Reply::json(R"({"error":"SLOT_TAKEN"})", 409), std::unexpected(std::string("SLOT_TAKEN"))},
      {"message first", Reply::json(R"({"message":"Lleno","error":"FULL"})", 409), std::unexpected(std::string("Lleno"))},
      {"message not text", Reply::json(R"({"message":null,"error":"FULL"})", 409),
       std::unexpected(std::string("storage action failed"))},
      {"html 500", Reply::text(500, "<html>down</html>", "text/html"),
       std::unexpected(std::string("storage action failed"))},
  };
  for (const auto& c : cases) {
    w.platform.script("POST", "/api/me/storage/save", c.reply);
    EXPECT_EQ(storage_action(http(), kToken, "save", "5", std::nullopt), c.want) << c.name;
  }
}

// --- library ---

TEST_F(PlatformTabsTest, ThePageQueryKeepsItsOrderAndFormEncoding) {
  // The order is cat, locale, section, entry. An absent or empty section is dropped, but an empty
  // cat is kept as "cat=".
  struct Case {
    const char* name;
    std::string cat;
    std::optional<std::string> section, entry;
    std::string locale, want;
  };
  // In the "bytes" case a space becomes +, ~ becomes %7E and the two UTF-8 bytes of é become
  // %C3%A9, while * - . and _ pass through.
  const Case cases[] = {
      {"bare", "abc", std::nullopt, std::nullopt, "es", "cat=abc&locale=es"},
      {"empty section", "abc", std::string(""), std::string("e1"), "en", "cat=abc&locale=en&entry=e1"},
      {"both", "c", std::string("s"), std::string("e"), "es", "cat=c&locale=es&section=s&entry=e"},
      {"bytes", "a*-._~", std::nullopt, std::string("x /\xC3\xA9"), "es", "cat=a*-._%7E&locale=es&entry=x+%2F%C3%A9"},
      {"empty cat", "", std::nullopt, std::nullopt, "es", "cat=&locale=es"},
  };
  for (const auto& c : cases) {
    auto page = pergaminos_query(http(), c.cat, c.section, c.entry, c.locale);
    ASSERT_TRUE(page) << c.name << ": " << page.error();
    auto sent = w.platform.requests_to("/api/public/pergaminos/page");
    ASSERT_FALSE(sent.empty());
    // Requests pile up over the loop, so the last one belongs to the current case.
    EXPECT_EQ(sent.back().query, c.want) << c.name;
    EXPECT_FALSE(sent.back().header("Authorization")) << c.name;
    EXPECT_EQ(sent.back().header("X-Overlay-Version"), std::optional<std::string>("0.2.40"));
  }
}

// A failing status is reported from the status line alone, so the "gone" in the 404 body does not
// show up. A 200 that is not JSON gives the reader's text without any prefix.
TEST_F(PlatformTabsTest, PublicAnswersFailWithTheStatusOrTheReadersTextAlone) {
  auto catalogue = public_get_json(http(), "/api/public/pergaminos");
  ASSERT_TRUE(catalogue) << catalogue.error();
  EXPECT_EQ((*catalogue)["categories"].size(), 2u);

  w.platform.script("GET", "/api/public/pergaminos", Reply::json(R"({"error":"gone"})", 404));
  EXPECT_EQ(public_get_json(http(), "/api/public/pergaminos"), std::unexpected(std::string("pergaminos http 404 Not Found")));
  w.platform.script("GET", "/api/public/pergaminos", Reply::text(200, "not json"));
  auto bad = public_get_json(http(), "/api/public/pergaminos");
  ASSERT_FALSE(bad);
  // The expected text is taken from the parser itself, so rewording its messages does not break
  // this test.
  EXPECT_EQ(bad.error(), json::parse("not json").error());
}

// --- assistant chat ---

TEST_F(PlatformTabsTest, ChatLinesAreGatheredIntoOneReply) {
  // Each non-blank line is one JSON value. Token values are joined, "Ho" + "la" giving "Hola",
  // unless the done line brings its own content. With no tokens and no content, a non-empty error
  // text serves as the content, otherwise the fixed sentence does. An error line whose "content"
  // is not text records no error, even with "error" beside it.
  struct Case {
    const char* name;
    std::string text;
    TolvChatReply want;
  };
  const Case cases[] = {
      {"tokens then done without content",
       "{\"type\":\"token\",\"value\":\"Ho\"}\r\n\r\n  \n{\"type\":\"token\",\"value\":\"la\"}\r\n{\"type\":\"done\"}",
       {"Hola", std::nullopt, {}, std::nullopt}},
      {"done replaces tokens",
       "{\"type\":\"token\",\"value\":\"x\"}\n{\"type\":\"done\",\"content\":\"Final\",\"threadId\":\"t\",\"actions\":[1,{\"a\":2}]}\n",
       {"Final", std::string("t"), {json::Value(1), json::Value{{"a", 2}}}, std::nullopt}},
      {"blank lines only", "\n\r\n   \n", {"Tolv no respondió.", std::nullopt, {}, std::nullopt}},
      {"only an error line", "{\"type\":\"error\",\"error\":\"caído\"}", {"caído", std::nullopt, {}, std::string("caído")}},
      {"an empty error text", "{\"type\":\"error\",\"error\":\"\"}",
       {"Tolv no respondió.", std::nullopt, {}, std::string("")}},
      {"error content not text", "{\"type\":\"error\",\"content\":5,\"error\":\"x\"}",
       {"Tolv no respondió.", std::nullopt, {}, std::nullopt}},
      {"tokens after an error", "{\"type\":\"error\",\"error\":\"e\"}\n{\"type\":\"token\",\"value\":\"ok\"}",
       {"ok", std::nullopt, {}, std::string("e")}},
      {"other types ignored", "{\"type\":\"ping\"}\n{\"value\":\"x\"}\n[1]\n{\"type\":3}", {"Tolv no respondió.", std::nullopt, {}, std::nullopt}},
  };
  // A failed read also differs from a plain expected reply, so no separate success check is
  // needed.
  for (const auto& c : cases) EXPECT_EQ(read_tolv_lines(c.text), c.want) << c.name;

  // One malformed line fails the whole read: the token "a" before it is lost, and the error is the
  // parser's for that line alone.
  auto bad = read_tolv_lines("{\"type\":\"token\",\"value\":\"a\"}\n{not json\n{\"type\":\"done\"}");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), json::parse("{not json").error());
}

// Absent members are written as null and an empty list as []. The declared order holds for the
// reply's own members only: inside an action, z was given first but a is written first.
TEST_F(PlatformTabsTest, TheReplyIsWrittenInItsDeclaredOrder) {
  EXPECT_EQ(encode_tolv_chat_reply({"Hola", std::nullopt, {}, std::nullopt}),
            R"({"content":"Hola","threadId":null,"actions":[],"error":null})");
  EXPECT_EQ(encode_tolv_chat_reply({"a", std::string("t"), {json::Value{{"z", 1}, {"a", 2}}}, std::string("e")}),
            R"({"content":"a","threadId":"t","actions":[{"a":2,"z":1}],"error":"e"})");
}

TEST_F(PlatformTabsTest, ChatGoesToTheAccountOrThePublicEndpointWithItsOwnHeaders) {
  // A token sends the chat to the account endpoint, no token to the public one. The spaces around
  // the message are trimmed before it is sent.
  auto signed_in = tolv_chat(http(), std::string(kToken), "  ¿Qué es la bóveda?  ", "overlay");
  ASSERT_TRUE(signed_in) << signed_in.error();
  EXPECT_EQ(signed_in->content, "Hola");
  EXPECT_EQ(signed_in->thread_id, std::optional<std::string>("t-1"));
  auto mine = w.platform.requests_to("/api/me/tolv/chat");
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].body, R"({"message":"¿Qué es la bóveda?","pageContext":"overlay","locale":"es","website":""})");
  EXPECT_EQ(mine[0].header("Authorization"), std::optional<std::string>("Bearer fixture-token-abc"));

  auto anyone = tolv_chat(http(), std::nullopt, "hola", "map");
  ASSERT_TRUE(anyone) << anyone.error();
  auto pub = w.platform.requests_to("/api/public/tolv/chat");
  ASSERT_EQ(pub.size(), 1u);
  EXPECT_FALSE(pub[0].header("Authorization"));
  // Public chat leaves out the version header, although the public library pages above do send it.
  EXPECT_FALSE(pub[0].header("X-Overlay-Version"));
  EXPECT_EQ(pub[0].header("Content-Type"), std::optional<std::string>("application/json"));

  w.platform.script("POST", "/api/public/tolv/chat", Reply::json(R"({"error":"x"})", 503));
  EXPECT_EQ(tolv_chat(http(), std::nullopt, "hola", "overlay"),
            std::unexpected(std::string("tolv http 503 Service Unavailable")));
}

// Length is counted in bytes: 1000 two-byte letters make 2000 bytes and are refused, just like
// 1001 ASCII letters.
TEST_F(PlatformTabsTest, AnEmptyOrOverlongMessageIsRefusedBeforeAnyRequest) {
  std::string two_byte;
  for (int i = 0; i < 1000; ++i) two_byte += "\xC3\xA9";
  std::string ascii_1001(1001, 'a');
  for (const std::string& m : {std::string("   "), std::string(""), two_byte, ascii_1001})
    EXPECT_EQ(tolv_chat(http(), std::nullopt, m, "overlay"), std::unexpected(std::string("invalid message")));
  EXPECT_EQ(w.platform.requests().size(), 0u);
  // 1000 ASCII letters with white space around them are sent, trimmed.
  ASSERT_TRUE(tolv_chat(http(), std::nullopt, "  " + std::string(1000, 'b') + "\n", "overlay"));
  auto pub = w.platform.requests_to("/api/public/tolv/chat");
  ASSERT_EQ(pub.size(), 1u);
  // The raw text was 2 + 1000 + 1 = 1003 bytes, so trimming has to come before the length check
  // for it to be accepted.
  EXPECT_EQ(body_of(pub[0])["message"], std::string(1000, 'b'));
}

}  // namespace
}  // namespace vo::kestrova
