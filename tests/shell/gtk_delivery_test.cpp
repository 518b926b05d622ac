// The desktop shell under a real display: what the host sends a page (command answers and
// events) reaches its bridge as the JSON it is, at the sizes the map sends, whatever keys and
// characters it holds.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "src/base/json.h"
#include "src/shell/config_link.h"
#include "src/shell/gtk/gtk_shell.h"

namespace {

// A value whose keys a JavaScript object literal reads otherwise than JSON does ("__proto__"
// sets the prototype there), with texts that a script must escape.
constexpr const char* kTricky =
    R"({"__proto__":{"polluted":true},"text":"a\u2028b\u2029c</script>\u0000ñ€😀","n":[1,2.5,-0.0]})";

// An answer of the size of the map's points: about 4 MB of records.
std::string big_answer() {
  std::string out = "[";
  for (int i = 0; i < 40'000; ++i) {
    if (i) out += ',';
    out += fmt::format(R"({{"id":"p{}","x":{}.25,"y":{}.5,"label":"Punto número {} \"citado\"","tags":["a","b"]}})", i, i,
                       i * 2, i);
  }
  return out + "]";
}

TEST(GtkShell, HostMessagesReachThePageAsTheirJson) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  auto made = vo::shell::make_gtk_shell();
  if (!made) GTEST_SKIP() << made.error();
  auto& shell = **made;
  auto windows = vo::shell::cfg::configured_windows();
  ASSERT_EQ(windows.size(), 1u);
  ASSERT_TRUE(shell.create_window(windows[0]));

  const std::string big = big_answer();
  ASSERT_GT(big.size(), 3'000'000u);
  std::mutex mu;
  std::optional<vo::json::Value> report;
  shell.on_invoke([&](vo::shell::Invoke inv) {
    if (inv.command == "tricky") return inv.respond(true, kTricky);
    if (inv.command == "big") return inv.respond(true, big);
    if (inv.command == "send_event") {
      inv.respond(true, "null");
      (void)shell.emit("delivery://tricky", kTricky);
      return;
    }
    if (inv.command == "report") {
      std::lock_guard lock(mu);
      report = vo::json::parse(inv.args_json).value_or(nullptr);
      return inv.respond(true, "null");
    }
    inv.respond(false, "Command " + inv.command + " not found");
  });

  // The page reports what it got; retried until the page has loaded.
  const std::string probe = R"JS((async () => {
    const b = window.__VO_BRIDGE__;
    if (!b || window.__probe_started) return;
    window.__probe_started = true;
    const look = (v) => ({
      own_proto: Object.hasOwn(v, "__proto__"),
      plain: Object.getPrototypeOf(v) === Object.prototype && ({}).polluted === undefined,
      text: v.text,
      n: v.n,
      negative_zero: Object.is(v.n[2], -0),
    });
    const r = {};
    try {
      r.answer = look(await b.invoke("tricky", {}));
      const heard = new Promise((resolve) => b.listen("delivery://tricky", resolve).then(() => b.invoke("send_event", {})));
      r.event = look(await heard);
      const big = await b.invoke("big", {});
      r.big = { length: big.length, last: big[big.length - 1] };
    } catch (e) {
      r.failed = String(e);
    }
    await b.invoke("report", r);
  })())JS";

  std::atomic<bool> stop{false};
  std::thread driver([&] {
    for (int i = 0; i < 150 && !stop; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      {
        std::lock_guard lock(mu);
        if (report) break;
      }
      (void)shell.eval("main", probe);
    }
    shell.exit(0);
  });
  EXPECT_EQ(shell.run(), 0);
  stop = true;
  driver.join();

  std::lock_guard lock(mu);
  ASSERT_TRUE(report) << "the page never reported";
  const auto& r = *report;
  ASSERT_FALSE(r.contains("failed")) << r.dump();
  const std::string text = "a\u2028b\u2029c</script>" + std::string(1, '\0') + "ñ€😀";
  for (const char* how : {"answer", "event"}) {
    SCOPED_TRACE(how);
    EXPECT_EQ(r[how]["own_proto"], true) << r.dump();
    EXPECT_EQ(r[how]["plain"], true) << r.dump();
    EXPECT_EQ(r[how]["text"], text);
    EXPECT_EQ(r[how]["n"], vo::json::parse("[1,2.5,0]").value());
    EXPECT_EQ(r[how]["negative_zero"], true);
  }
  EXPECT_EQ(r["big"]["length"], 40'000);
  EXPECT_EQ(r["big"]["last"], vo::json::parse(R"({"id":"p39999","x":39999.25,"y":79998.5,"label":"Punto número 39999 \"citado\"","tags":["a","b"]})").value());
}

}  // namespace
