/*
 * Follows a deep link from the payload to its outcome. The JSON text becomes a list of URLs, each
 * is sorted by the substrings in it, and a worker thread hands it to the sign-in or the token
 * seam. A successful sign-in is emitted as an event, and failures become warnings with the secrets
 * blanked. The seams are replaced by recorders, and because they run on other threads, the tests
 * poll for the effect and then pause before they compare results or let local objects go.
 */
#include "src/app/deep_links.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "tests/app/life_support.h"

namespace vo::app {
namespace {

// A sign-in needs both "://auth" and "code="; failing that, "token=" makes it a token link. So
// x?token=t&code=c is a token link in spite of its code.
TEST(DeepLinks, ClassifiedBySubstrings) {
  struct Row {
    const char* link;
    DeepLinkKind kind;
  };
  const std::vector<Row> rows = {
      {"vaelmorcorvan-map://auth?code=abc", DeepLinkKind::SignIn},
      {"other://auth?code=abc", DeepLinkKind::SignIn},               // scheme checked later
      {"vaelmorcorvan-map://auth?authcode=abc", DeepLinkKind::SignIn},  // "code=" ends a longer name
      {"vaelmorcorvan-map://x?token=t&code=c", DeepLinkKind::Token},    // no "://auth"
      {"vaelmorcorvan-map://auth?token=t", DeepLinkKind::Token},
      {"vaelmorcorvan-map://auth?state=1", DeepLinkKind::Other},
      {"vaelmorcorvan-map://open", DeepLinkKind::Other},
  };
  for (const auto& r : rows) EXPECT_EQ(classify_deep_link(r.link), r.kind) << r.link;
}

TEST(DeepLinks, PayloadMustBeAnArrayOfAbsoluteUrls) {
  // The scheme and the host are lowered, but the query keeps its case, because a code such as AbC
  // would otherwise no longer match.
  EXPECT_EQ(parse_deep_link_payload(R"(["VaelmorCorvan-Map://AUTH?code=AbC"])"),
            std::vector<std::string>{"vaelmorcorvan-map://auth?code=AbC"});
  EXPECT_EQ(parse_deep_link_payload(R"(["a://x/y", "mailto:someone"])"),
            (std::vector<std::string>{"a://x/y", "mailto:someone"}));
  // An empty array is a valid payload without links, which is not the same as a payload that could
  // not be read.
  EXPECT_EQ(parse_deep_link_payload("[]"), std::vector<std::string>{});
  for (const char* bad : {R"("vaelmorcorvan-map://auth?code=a")", R"({"url":"a://b"})", R"(["a://b", 3])",
                          R"(["relative/path"])", R"(["a://b c"])", R"(["://nohost"])", "not json"}) {
    EXPECT_FALSE(parse_deep_link_payload(bad)) << bad;
  }
}

TEST(DeepLinks, SecretsAreBlankedInErrors) {
  std::string link = "vaelmorcorvan-map://auth?code=s3cr3t&state=ok&token=t%2Bk";
  // The link is replaced as a whole, which leaves one mark instead of several around its harmless
  // parts.
  EXPECT_EQ(redact_link_secrets("bad " + link, link), "bad [redacted]");
  // Values are looked for both as they stand in the link and decoded, since an error text may
  // quote either form: t%2Bk and t+k are the same token.
  EXPECT_EQ(redact_link_secrets("code s3cr3t refused; t+k and t%2Bk", link),
            "code [redacted] refused; [redacted] and [redacted]");
  // Only the values are secret. The parameter name "code" inside an ordinary error word has to
  // survive.
  EXPECT_EQ(redact_link_secrets("missing-code", link), "missing-code");
}

// Records what reached the seams; the thread bodies end right after their last effect.
struct SeamRecorder {
  // The seams run on link threads while the test polls, so the lists are changed and counted under
  // this lock.
  std::mutex mu;
  std::vector<std::string> sign_ins, tokens;
  // A sign-in fails unless a test sets another result, whereas the token result below starts out
  // as success, the default of an expected without a value.
  std::expected<std::string, std::string> sign_in_result = std::unexpected("bad-host");
  std::expected<void, std::string> token_result;
  // The callbacks capture this, so the recorder has to stay alive until the link threads are done
  // with it.
  DeepLinkSeams seams() {
    DeepLinkSeams s;
    s.sign_in = [this](const std::string& link) {
      std::lock_guard lock(mu);
      sign_ins.push_back(link);
      return sign_in_result;
    };
    s.token_login = [this](const std::string& link) {
      std::lock_guard lock(mu);
      tokens.push_back(link);
      return token_result;
    };
    return s;
  }
  size_t calls() {
    std::lock_guard lock(mu);
    return sign_ins.size() + tokens.size();
  }
};

// Lets the link threads finish their last line before the fixture goes.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

TEST(DeepLinks, SignInLinkShowsTheWindowAndReachesTheSeamOnItsThread) {
  test::LogRecorder logs;
  test::LifeFixture f;
  ASSERT_TRUE(f.shell.create_window(test::visible_window("main")));
  // Hidden first, so that finding it visible later proves the link brought it up. That check
  // doesn't wait, so the window must be shown before the call returns.
  ASSERT_TRUE(f.shell.hide("main"));
  SeamRecorder rec;
  // The seam answers with JSON text, and this same text has to arrive as the payload of the event.
  rec.sign_in_result = std::string(R"({"loggedIn":true,"guildMember":true,"onKestrovaServer":false,"user":null,"error":null})");
  handle_deep_link(*f.app, rec.seams(), R"(["vaelmorcorvan-map://auth?code=abc"])");
  EXPECT_TRUE(f.shell.window("main")->visible);
  ASSERT_TRUE(test::eventually([&] {
    for (auto& e : f.shell.emitted())
      if (e.event == "auth://changed") return true;
    return false;
  }));
  settle();
  EXPECT_EQ(rec.sign_ins, std::vector<std::string>{"vaelmorcorvan-map://auth?code=abc"});
  for (auto& e : f.shell.emitted()) {
    if (e.event == "auth://changed") {
      EXPECT_EQ(json::parse(e.payload_json)->at("loggedIn"), true);
    }
  }
  // The code must stay out of the log on success as well, at every level.
  for (auto& r : logs.records()) EXPECT_EQ(r.message.find("abc"), std::string::npos) << r.message;
}

TEST(DeepLinks, FailuresAreWarningsWithoutTheLink) {
  test::LogRecorder logs;
  test::LifeFixture f;
  ASSERT_TRUE(f.shell.create_window(test::visible_window("main")));
  SeamRecorder rec;
  // The error quotes the full link, as a URL parser might, so the warning is correct only if the
  // link is blanked before logging.
  rec.sign_in_result = std::unexpected(std::string("invalid URL: other://auth?code=zzz999"));
  rec.token_result = std::unexpected(std::string("invalid-token"));
  handle_deep_link(*f.app, rec.seams(), R"(["other://auth?code=zzz999", "vaelmorcorvan-map://x?token=tok123"])");
  ASSERT_TRUE(test::eventually([&] { return logs.messages(log::Level::Warn, "vaelmor_overlay_lib").size() == 2; }));
  settle();
  auto warns = logs.messages(log::Level::Warn, "vaelmor_overlay_lib");
  // The two links are handled on separate threads and may finish in either order, so the warnings
  // are sorted before the comparison.
  std::sort(warns.begin(), warns.end());
  EXPECT_EQ(warns, (std::vector<std::string>{"deep-link auth failed: invalid URL: [redacted]",
                                              "deep-link token login failed: invalid-token"}));
  for (auto& r : logs.records()) {
    EXPECT_EQ(r.message.find("zzz999"), std::string::npos) << r.message;
    EXPECT_EQ(r.message.find("tok123"), std::string::npos) << r.message;
  }
  for (auto& e : f.shell.emitted()) EXPECT_NE(e.event, "auth://changed");
  EXPECT_TRUE(f.shell.window("main")->visible);
}

TEST(DeepLinks, ALinkNoSignInWaitsForIsIgnoredNotFailed) {
  test::LogRecorder logs;
  test::LifeFixture f;
  ASSERT_TRUE(f.shell.create_window(test::visible_window("main")));
  SeamRecorder rec;
  // This one error value is told apart from the rest: the warning says "ignored" instead of
  // "failed" and, as before, contains neither the code nor the token.
  rec.sign_in_result = std::unexpected(std::string(kSignInNotPending));
  rec.token_result = std::unexpected(std::string(kSignInNotPending));
  handle_deep_link(*f.app, rec.seams(), R"(["vaelmorcorvan-map://auth?code=zzz999", "vaelmorcorvan-map://x?token=tok123"])");
  ASSERT_TRUE(test::eventually([&] { return logs.messages(log::Level::Warn, "vaelmor_overlay_lib").size() == 2; }));
  settle();
  auto warns = logs.messages(log::Level::Warn, "vaelmor_overlay_lib");
  std::sort(warns.begin(), warns.end());
  EXPECT_EQ(warns, (std::vector<std::string>{"deep-link auth ignored: no sign-in pending",
                                              "deep-link token login ignored: no sign-in pending"}));
  for (auto& e : f.shell.emitted()) EXPECT_NE(e.event, "auth://changed");
}

TEST(DeepLinks, TwoSignInLinksStartTwoExchangesAndShowTwice) {
  test::LifeFixture f;
  ASSERT_TRUE(f.shell.create_window(test::visible_window("main")));
  SeamRecorder rec;
  f.shell.clear_emitted();
  handle_deep_link(*f.app, rec.seams(), R"(["vaelmorcorvan-map://auth?code=a", "vaelmorcorvan-map://auth?code=b"])");
  // Read before any waiting, so both shows happen within the call itself. Two links raise the
  // generation twice, even though the window is already visible after the first.
  EXPECT_EQ(f.webviews->generations.current("main"), 2u);  // each show restores the webview
  ASSERT_TRUE(test::eventually([&] { return rec.calls() == 2; }));
  settle();
}

TEST(DeepLinks, NeutralOrMalformedInputChangesNothing) {
  for (const char* payload : {R"(["vaelmorcorvan-map://open?x=1"])", R"(["not a url"])", "{}"}) {
    test::LifeFixture f;
    ASSERT_TRUE(f.shell.create_window(test::visible_window("main")));
    ASSERT_TRUE(f.shell.hide("main"));
    // Taken after the window was created and hidden, so a difference later can only come from the
    // link.
    auto ops_before = f.shell.operations();
    SeamRecorder rec;
    handle_deep_link(*f.app, rec.seams(), payload);
    // The checks below look for things that did not happen, so a thread started by mistake gets
    // time to show itself first.
    settle();
    EXPECT_EQ(rec.calls(), 0u) << payload;
    EXPECT_EQ(f.shell.operations(), ops_before) << payload;
    EXPECT_TRUE(f.shell.emitted().empty()) << payload;
  }
}

TEST(DeepLinks, UrlsFromTheShellAreOneEvent) {
  test::LifeFixture f;
  ASSERT_TRUE(f.shell.create_window(test::visible_window("main")));
  SeamRecorder rec;
  // These URLs arrive as a list already, so no JSON is involved; from here on the way is the same.
  handle_deep_link_urls(*f.app, rec.seams(), {"vaelmorcorvan-map://auth?code=q1"});
  ASSERT_TRUE(test::eventually([&] { return rec.calls() == 1; }));
  settle();
  EXPECT_EQ(rec.sign_ins, std::vector<std::string>{"vaelmorcorvan-map://auth?code=q1"});
}

// A launch with hundreds of links takes a few threads, not one per link: the rest wait.
TEST(DeepLinks, ModuleHandlersFillTheSeamOfTheirKind) {
  std::vector<std::string> finished;
  auto handler = [&](DeepLinkKind kind, std::expected<std::string, std::string> answer) {
    // The list is captured by reference and the answer by value, since answer is a parameter that
    // is gone once the handler has been returned.
    return DeepLinkHandler{kind, [&finished, answer](const std::string& link) {
                             finished.push_back(link);
                             return answer;
                           }};
  };
  const std::vector<DeepLinkHandler> handlers = {
      handler(DeepLinkKind::SignIn, std::string(R"({"loggedIn":true})")),
      handler(DeepLinkKind::Token, std::string()),
      handler(DeepLinkKind::Token, std::unexpected(std::string("invalid-token"))),  // the later one of its kind
  };
  using Answer = std::expected<std::string, std::string>;
  using Done = std::expected<void, std::string>;
  DeepLinkSeams seams = deep_link_seams(handlers);
  EXPECT_EQ(seams.sign_in("s"), Answer(R"({"loggedIn":true})"));
  // The later token handler wins. Its text result has no place in this seam, which reports only
  // success or an error.
  EXPECT_EQ(seams.token_login("t"), Done(std::unexpected("invalid-token")));
  // One "t" only: the handler that was replaced is not called as well.
  EXPECT_EQ(finished, (std::vector<std::string>{"s", "t"}));
  // The subspan holds just the first token handler, whose empty text must turn into plain success.
  EXPECT_TRUE(deep_link_seams(std::span(handlers).subspan(1, 1)).token_login("t"));
  // A kind no module finishes answers "unavailable".
  DeepLinkSeams none = deep_link_seams({});
  EXPECT_EQ(none.sign_in("s"), Answer(std::unexpected("unavailable")));
  EXPECT_EQ(none.token_login("t"), Done(std::unexpected("unavailable")));
}

TEST(DeepLinks, ABurstOfLinksIsHandledAFewAtATime) {
  test::LifeFixture f;
  ASSERT_TRUE(f.shell.create_window(test::visible_window("main")));
  std::mutex mu;
  std::condition_variable cv;
  size_t running = 0, most = 0, done = 0;
  bool release = false;
  DeepLinkSeams seams;
  // Each call blocks until it is released, so the workers pile up and the highest number running
  // at once can be measured.
  seams.token_login = [&](const std::string&) -> std::expected<void, std::string> {
    std::unique_lock lock(mu);
    most = std::max(most, ++running);
    cv.wait(lock, [&] { return release; });
    --running;
    ++done;
    cv.notify_all();
    return {};
  };
  const size_t links = 60;
  std::vector<std::string> urls;
  for (size_t i = 0; i < links; ++i) urls.push_back("vaelmorcorvan-map://x?token=t" + std::to_string(i));
  handle_deep_link_urls(*f.app, seams, urls);
  // Waits until every allowed worker is inside the seam. The pause that follows gives one worker
  // too many the time to appear.
  ASSERT_TRUE(test::eventually([&] {
    std::lock_guard lock(mu);
    return running == f.app->deep_link_tasks.max_workers();
  }));
  settle();
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(running, f.app->deep_link_tasks.max_workers());  // the others wait in the queue
    // Set under the lock that the waiting calls use for their condition, so none of them can miss
    // the wake-up.
    release = true;
  }
  cv.notify_all();
  std::unique_lock lock(mu);
  // All 60 links have to finish, the queued ones included. The workers use local variables by
  // reference, so the test may not end before that.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return done == links; }));
  // Checked once more after the release, because the queue is drained at that point and extra
  // workers could have started then.
  EXPECT_LE(most, f.app->deep_link_tasks.max_workers());
  EXPECT_LT(f.app->deep_link_tasks.max_workers(), 10u);
}

}  // namespace
}  // namespace vo::app
