// The companion login window under a real display: it shows an outside page, which finds
// no bridge, no script message handler of the host and no asset protocol, and whose
// navigations pass the navigation hook (which keeps a `vorn-overlay` address from loading).
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "src/net/url.h"
#include "src/shell/gtk/gtk_shell.h"
#include "tests/shell/shell_support.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(GtkLoginWindow, AnOutsidePageGetsNoBridgeNoHostCommandsAndNoAssets) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  auto made = vo::shell::make_gtk_shell();
  if (!made) GTEST_SKIP() << made.error();
  auto& shell = **made;

  vo::test::TempDir dir;
  auto data = dir.path();
  std::filesystem::create_directories(data / "VaelmorCorvanOverlay");
  vo::test::write_file(data / "VaelmorCorvanOverlay" / "in.txt", "inside");
  shell.set_local_data_dir(data.string());

  // The page reports what it found by going to a vorn-overlay address.
  std::string asset = std::string(vo::shell::kAssetPrefix) + vo::net::encode_path_segment((data / "VaelmorCorvanOverlay" / "in.txt").string());
  vo::test::HttpServer site;
  std::string page = R"(<!doctype html><script>
    (async () => {
      const r = { bridge: typeof window.__VO_BRIDGE__, handler: String(!!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vo)) };
      try { const x = await fetch(ASSET); r.asset = "read:" + x.status; } catch (e) { r.asset = "refused"; }
      location.href = "vorn-overlay://report?" + new URLSearchParams(r).toString();
    })();
  </script>)";
  page.replace(page.find("ASSET"), 5, "\"" + asset + "\"");
  site.route("GET", "/login", vo::test::Reply::text(200, page, "text/html"));
  vo::shell::WindowSpec spec = vo::test::login_spec();
  spec.url = site.url("/login");
  ASSERT_TRUE(shell.create_window(spec));

  std::mutex mu;
  std::vector<std::string> reports;
  std::atomic<int> invokes{0};
  shell.on_invoke([&](vo::shell::Invoke inv) {
    ++invokes;
    inv.respond(false, "refused");
  });
  shell.set_navigation_hook("vornpilot-login", [&](const std::string& url) {
    if (!url.starts_with("vorn-overlay:")) return vo::shell::Navigation::Allow;
    std::lock_guard lock(mu);
    reports.push_back(url);
    return vo::shell::Navigation::Deny;
  });
  std::thread driver([&] {
    for (int i = 0; i < 150; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::lock_guard lock(mu);
      if (!reports.empty()) break;
    }
    shell.exit(0);
  });
  EXPECT_EQ(shell.run(), 0);
  driver.join();

  std::lock_guard lock(mu);
  ASSERT_EQ(reports.size(), 1u) << "the page never reported";
  auto url = vo::net::parse_url(reports[0]);
  ASSERT_TRUE(url);
  std::map<std::string, std::string> found;
  for (auto& [k, v] : vo::net::form_decode_pairs(url->query)) found[k] = v;
  EXPECT_EQ(found["bridge"], "undefined");
  EXPECT_EQ(found["handler"], "false");
  EXPECT_EQ(found["asset"], "refused");
  EXPECT_EQ(invokes.load(), 0);
  EXPECT_TRUE(shell.has_window("vornpilot-login"));  // the denied address did not replace the page
}

}  // namespace
