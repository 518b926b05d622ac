// The single instance and deep links: the instance socket that hands later launches to this
// one, the data lock, the links of the first launch and the scheme registration.
#include "src/shell/gtk/gtk_internal.h"

#include "src/base/log.h"
#include "src/platform/session.h"
#include "src/shell/config_link.h"
#include "src/shell/deep_link.h"

namespace vo::shell::gtk {

// Brings deep links and later launches to the program's handlers on the main thread.
// claim_single_instance takes the socket and, when the claim yields true, keeps the links of its
// own arguments until on_deep_link installs a handler for them. A later launch arrives through the
// listener's callback, which queues it on the loop; its links go to the deep link handler first,
// then its arguments and folder to the second-instance handler.
void GtkShell::on_second_instance(std::function<void(const std::vector<std::string>&, const std::string&)> handler) {
  sync([&] { second_instance_handler_ = std::move(handler); });
}

void GtkShell::on_deep_link(std::function<void(const std::vector<std::string>&)> handler) {
  sync([&] {
    deep_link_handler_ = std::move(handler);
    if (!startup_links_.empty() && deep_link_handler_) {
      // Emptied before delivery, so registering another handler does not deliver the same links
      // twice. Queued, so the handler runs after this call has returned.
      auto links = std::move(startup_links_);
      startup_links_.clear();
      run_on_main([this, links] {
        if (deep_link_handler_) deep_link_handler_(links);
      });
    }
  });
}

std::expected<bool, std::string> GtkShell::claim_single_instance(const std::vector<std::string>& args) {
  auto path = instance_socket_path(cfg::identity().identifier);
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  // With the error code, an unreadable working folder gives an empty path instead of throwing.
  Launch me{args, std::filesystem::current_path(ec).string()};
  auto claimed = listener_.claim(*path, me, [this](Launch l) {
    // The handlers are read inside the queued task, so they may be set after the claim.
    run_on_main([this, l = std::move(l)] {
      auto urls = deep_link_urls(l.args, cfg::deep_link_scheme());
      try {
        if (deep_link_handler_ && !urls.empty()) deep_link_handler_(urls);
        if (second_instance_handler_) second_instance_handler_(l.args, l.cwd);
      } catch (const std::exception& e) {
        VO_ERROR(kLogTarget, "second launch handler failed: {}", e.what());
      }
    });
  });
  if (claimed && *claimed) startup_links_ = deep_link_urls(args, cfg::deep_link_scheme());
  return claimed;
}

std::expected<void, std::string> GtkShell::lock_instance_data(const std::filesystem::path& file) {
  return listener_.hold_data_lock(file);
}

Result GtkShell::register_deep_link_scheme() {
  std::error_code ec;
  // The link names the running binary whatever argv[0] or the working folder say.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(fmt::format("cannot find the program file: {}", ec.message()));
  return platform::session_platform().desktop->register_url_scheme(cfg::deep_link_scheme(), exe);
}

}  // namespace vo::shell::gtk
