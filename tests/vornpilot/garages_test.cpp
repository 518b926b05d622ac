/*
 * Exercises the garage code in two parts: the reduction of a raw garage answer to the view the
 * page gets, and the life of a garage command from its request to its outcome. Commands talk to a
 * Script in place of the companion: it records what is asked and hands back queued answers in
 * order. A ManualClock stands in for the real one, so a full minute of polling passes at once and
 * the waits can be read back afterwards.
 */
#include "src/vornpilot/garages.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "tests/support/manual_clock.h"

namespace vo::vornpilot {
namespace {

// Wrong kinds fall back instead of failing: the string "true" does not enable selling, and a
// currency name of 5 becomes null. A null `dinos` stays null while a missing one becomes an empty
// list. The encoded text has its object keys sorted, so the input {"z":1,"a":[2.5]} comes out with
// "a" first.
TEST(GarageView, Table) {
  struct Case {
    std::string response;
    std::string view;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"dinos":null,"settings":{"sellingEnabled":"true","currencyName":5}})",
            R"({"dinos":null,"sellingEnabled":false,"liveSwap":false,"currencyName":null})"},
           {R"({})", R"({"dinos":[],"sellingEnabled":false,"liveSwap":false,"currencyName":null})"},
           {R"([1,2])", R"({"dinos":[],"sellingEnabled":false,"liveSwap":false,"currencyName":null})"},
           {R"({"settings":null,"dinos":{"z":1,"a":[2.5]}})",
            R"({"dinos":{"a":[2.5],"z":1},"sellingEnabled":false,"liveSwap":false,"currencyName":null})"},
           {R"({"settings":{"sellingEnabled":true,"liveSwap":true,"currencyName":"Bones"},"dinos":[{"id":"x"}]})",
            R"({"dinos":[{"id":"x"}],"sellingEnabled":true,"liveSwap":true,"currencyName":"Bones"})"},
       }) {
    EXPECT_EQ(encode_garage_view_response(garage_view_from_json(json::Value::parse(c.response))), c.view)
        << c.response;
  }
}

// Owns copies of the strings, because the method arrives as a string_view that need not outlive
// the call.
struct Call {
  std::string method, path;
  std::optional<json::Value> body;
};

struct Script {
  std::vector<Call> calls;
  std::deque<std::expected<json::Value, std::string>> answers;
  // Given once the scripted answers run out.
  std::expected<json::Value, std::string> rest = json::Value{{"status", "running"}};
  // The returned callable holds `this`, so the Script must stay in place and alive while the
  // callable is in use.
  OverlayCall fn() {
    return [this](std::string_view method, const std::string& path, const std::optional<json::Value>& body) {
      // Recorded before an answer is chosen, so requests answered from `rest` count too.
      calls.push_back({std::string(method), path, body});
      if (answers.empty()) return rest;
      // Copied out first, since pop_front destroys the element that front() refers to.
      auto a = answers.front();
      answers.pop_front();
      return a;
    };
  }
};

// The first answer supplies the command id and each later one is `rest`, still running. That makes
// 1 POST and 40 GETs, 41 calls, with 40 waits of 1.5 s, or 60 s on the manual clock.
TEST(GarageCommand, ACommandThatNeverFinishesStopsAfterFortyPolls) {
  test::ManualClock clock;
  Script s;
  s.answers.push_back(json::Value{{"commandId", "c/1?x"}});
  auto result = run_garage_command(s.fn(), clock, "/api/overlay/garage/park", json::Value{{"step", "start"}});
  EXPECT_EQ(result.error(), "timeout");
  ASSERT_EQ(s.calls.size(), 41u);
  EXPECT_EQ(s.calls[0].method, "POST");
  EXPECT_EQ(s.calls[0].body, (json::Value{{"step", "start"}}));
  EXPECT_EQ(s.calls[1].method, "GET");
  // The id is percent-encoded in the query: "/" becomes %2F and "?" becomes %3F.
  EXPECT_EQ(s.calls[1].path, "/api/overlay/garage/status?id=c%2F1%3Fx");
  auto sleeps = clock.sleeps();
  ASSERT_EQ(sleeps.size(), 40u);
  for (auto d : sleeps) EXPECT_EQ(d, std::chrono::milliseconds(1500));
}

TEST(GarageCommand, Outcomes) {
  using R = std::expected<json::Value, std::string>;
  struct Case {
    std::string name;
    std::vector<R> answers;
    R expected;
    // Counts the command request as well as the polls: done after two polls is 1 + 2 = 3.
    size_t calls;
  };
  const json::Value done = {{"status", "done"}, {"x", 1}};
  // An error beats a command id in the same answer, and an id that is not a string starts no
  // polling. A status of another kind, such as 3, counts as unfinished and is polled again.
  std::vector<Case> cases = {
      {"an error with a command id polls nothing", {json::Value{{"error", "no dino"}, {"commandId", "1"}}},
       std::unexpected("no dino"), 1},
      {"no command id: the answer itself", {json::Value{{"ok", true}}}, json::Value{{"ok", true}}, 1},
      {"a numeric command id: the answer itself", {json::Value{{"commandId", 7}}}, json::Value{{"commandId", 7}}, 1},
      {"done after two polls", {json::Value{{"commandId", "1"}}, json::Value{{"status", 3}}, done}, done, 3},
      {"failed with its error", {json::Value{{"commandId", "1"}}, json::Value{{"status", "failed"}, {"error", "sold out"}}},
       std::unexpected("sold out"), 2},
      {"failed without a string error", {json::Value{{"commandId", "1"}}, json::Value{{"status", "failed"}, {"error", 4}}},
       std::unexpected("failed"), 2},
      {"a failing status request ends it", {json::Value{{"commandId", "1"}}, std::unexpected("unauthorized")},
       std::unexpected("unauthorized"), 2},
      {"the command request fails", {std::unexpected("not found")}, std::unexpected("not found"), 1},
  };
  for (const Case& c : cases) {
    test::ManualClock clock;
    Script s;
    // A command that polled past its listed answers would get "running" from `rest` and go on to
    // the timeout, which the result and the call count would both show.
    s.answers.assign(c.answers.begin(), c.answers.end());
    auto result = run_garage_command(s.fn(), clock, "/api/overlay/garage/x/sell", json::Value::object());
    EXPECT_EQ(result, c.expected) << c.name;
    EXPECT_EQ(s.calls.size(), c.calls) << c.name;
  }
}

}  // namespace
}  // namespace vo::vornpilot
