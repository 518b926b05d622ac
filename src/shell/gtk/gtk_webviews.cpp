// The webviews: the "vo" and "vo-asset" schemes, the bridge's messages from the pages and its
// answers to them, navigation policy, page loads, dead web processes, the microphone
// permission, cookies and the recorded memory target.
#include "src/shell/gtk/gtk_internal.h"

#include <libsoup/soup.h>

#include <algorithm>

#include "src/base/log.h"
#include "src/platform/utf8.h"
#include "src/shell/asset_path.h"
#include "src/shell/config_link.h"

namespace vo::shell::gtk {

namespace {

// Answers what the web engine asks of the shell and carries text between pages and the program. A
// page's message enters at on_script_message, goes to the bridge core with a Page made by page_of,
// and its answer returns through that Page's send and send_to_page. The page id ties these
// together: on_load_changed gives a window a new one with each committed load, and an answer for
// an older id is dropped. The signal handlers find their window by view or content manager and
// fall back to refusal or WebKit's default when there is none.
std::string path_after_host(const char* uri, std::string_view scheme_prefix) {
  std::string_view u = uri ? uri : "";
  if (!u.starts_with(scheme_prefix)) return {};
  u.remove_prefix(scheme_prefix.size());
  size_t slash = u.find('/');
  return slash == std::string_view::npos ? std::string("/") : std::string(u.substr(slash));
}

void finish_request(WebKitURISchemeRequest* req, const AssetAnswer& a, const char* allow_origin) {
  // Copies the body, because WebKit may read the stream after the answer is gone.
  GBytes* bytes = g_bytes_new(a.body.data(), a.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* res = webkit_uri_scheme_response_new(stream, static_cast<gint64>(a.body.size()));
  // Any status other than 200 and 403 carries the text "Not Found".
  webkit_uri_scheme_response_set_status(res, static_cast<guint>(a.status),
                                        a.status == 200 ? "OK" : a.status == 403 ? "Forbidden" : "Not Found");
  webkit_uri_scheme_response_set_content_type(res, a.mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (allow_origin) soup_message_headers_append(headers, "Access-Control-Allow-Origin", allow_origin);
  webkit_uri_scheme_response_set_http_headers(res, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(req, res);
  // Drops this function's own references; the request and the stream keep theirs for as long as
  // they need them.
  g_object_unref(res);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// One host-to-page message, handed to the page's bridge as a text that it parses as JSON. A
// script holding the message itself would cost the engine a parse as JavaScript of up to
// megabytes (a whole point answer) before its values are built, and would read a JSON
// "__proto__" key as the object's prototype. The text is moved into the call's argument as it
// is; what is not UTF-8 (or holds a NUL) cannot be a text there and is mended first.
void send_to_page(WebKitWebView* view, std::string text) {
  if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) text = platform::sanitize_utf8(text);
  // A NUL is valid UTF-8 and can survive the mending, but a GVariant string ends at it. "a", NUL,
  // "b" becomes "a b".
  std::replace(text.begin(), text.end(), '\0', ' ');
  auto* held = new std::string(std::move(text));
  // The bytes borrow the string's buffer and delete the string when their last reference goes. The
  // extra byte is the ending NUL that a serialised GVariant string must have: "{}" makes 3 bytes.
  GBytes* bytes = g_bytes_new_with_free_func(held->c_str(), held->size() + 1,
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, held);
  // TRUE makes GVariant skip its own check of the bytes, so the mending and the NUL replacement
  // must stay ahead of this call.
  GVariant* message = g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes, TRUE);  // checked above
  g_bytes_unref(bytes);
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "m", message);
  // "m" is the name the dictionary gives the message. A page that has not defined its receiver yet
  // ignores the call, and the message is not kept for it.
  static constexpr const char kReceive[] = "window.__VO_BRIDGE_RECEIVE__&&window.__VO_BRIDGE_RECEIVE__(m)";
  webkit_web_view_call_async_javascript_function(view, kReceive, static_cast<gssize>(sizeof kReceive - 1),
                                                 g_variant_builder_end(&args), nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
}

}  // namespace

Page GtkShell::page_of(Win& w) {
  Page p;
  p.id = w.page_id;
  p.label = w.spec.label;
  p.own_page = own_page(w);
  std::string label = w.spec.label;
  uint64_t page_id = w.page_id;
  // Holds the label and id, not the Win, which may be gone by the time the answer is ready. A call
  // made by page 3 and answered after a reload has committed finds page 4 and is dropped. Queuing
  // on the main loop lets the answer come from another thread.
  p.send = [this, label, page_id](std::string text) {
    run_on_main([this, label, page_id, text = std::move(text)]() mutable {
      Win* w = find(label);
      if (!w || w->page_id != page_id) return;  // that page is gone
      send_to_page(w->view, std::move(text));
    });
  };
  return p;
}

void GtkShell::on_vo_scheme(WebKitURISchemeRequest* req, gpointer data) {
  (void)data;
  std::string path = path_after_host(webkit_uri_scheme_request_get_uri(req), "vo://");
  finish_request(req, serve_embedded(path), nullptr);
}

void GtkShell::on_asset_scheme(WebKitURISchemeRequest* req, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  // The asking view decides access: without a known window that the bridge serves, the request
  // ends with 403 before its path is looked at.
  Win* w = self->find_view(webkit_uri_scheme_request_get_web_view(req));
  if (!w || !bridge_served(w->spec.label, own_page(*w))) {
    finish_request(req, AssetAnswer{403, "text/plain; charset=utf-8", "forbidden"}, kOwnOrigin);
    return;
  }
  std::string path = path_after_host(webkit_uri_scheme_request_get_uri(req), "vo-asset://");
  if (path.size() > 1) path.erase(0, 1);  // the slash after the host; the encoded path starts with %2F
  finish_request(req, serve_local_asset(path, self->scope_root_), kOwnOrigin);
}

void GtkShell::on_script_message(WebKitUserContentManager* m, WebKitJavascriptResult* r, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  Win* w = self->find_ucm(m);
  if (!w || !own_page(*w)) return;  // a remote page has no bridge
  JSCValue* v = webkit_javascript_result_get_js_value(r);
  if (!jsc_value_is_object(v)) return;
  // A missing property comes back as an undefined value, not a null pointer, so the type checks
  // below and the unrefs at the end hold for incomplete messages too.
  JSCValue* idv = jsc_value_object_get_property(v, "id");
  JSCValue* cmdv = jsc_value_object_get_property(v, "cmd");
  JSCValue* argv = jsc_value_object_get_property(v, "args");
  Page page = self->page_of(*w);
  // Without a numeric id there is nothing to address an answer to, so such a message is dropped
  // silently. Once there is an id, malformed input gets an error answer.
  if (jsc_value_is_number(idv)) {
    // JavaScript numbers are doubles: whole ids are exact up to 2^53, and a fraction is cut, so
    // 7.9 becomes 7.
    json::Value id = static_cast<int64_t>(jsc_value_to_double(idv));
    if (!jsc_value_is_string(cmdv)) {
      page.send(BridgeCore::answer_error(id, "malformed bridge message: `cmd` must be a text"));
    } else {
      char* cmd = jsc_value_to_string(cmdv);
      std::string command = cmd ? cmd : "";
      g_free(cmd);
      // Absent, undefined or null arguments reach the command as an empty object.
      std::string args = "{}";
      bool args_ok = true;
      if (!jsc_value_is_undefined(argv) && !jsc_value_is_null(argv)) {
        // Gives null for what JSON cannot express, such as an object that contains itself. The
        // exception this raises is cleared so that it does not stay behind in the page's context.
        char* j = jsc_value_to_json(argv, 0);
        JSCContext* ctx = jsc_value_get_context(argv);
        if (JSCException* ex = jsc_context_get_exception(ctx)) {
          (void)ex;
          jsc_context_clear_exception(ctx);
        }
        if (j) args = j;
        else args_ok = false;
        g_free(j);
      }
      if (!args_ok) page.send(BridgeCore::answer_error(id, "malformed JSON arguments: the arguments cannot be written as JSON"));
      else self->core_.call(page, id, command, args);
    }
  }
  // The three properties are owned here, while `v` belongs to the result. The early returns above
  // come before they are fetched.
  g_object_unref(idv);
  g_object_unref(cmdv);
  g_object_unref(argv);
}

// TRUE means the decision was made here; FALSE leaves it to WebKit's default.
gboolean GtkShell::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* d, WebKitPolicyDecisionType type,
                                    gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  // A response decision is of another class, so this check must come before the navigation cast
  // below.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  Win* w = self->find_view(view);
  auto* nd = WEBKIT_NAVIGATION_POLICY_DECISION(d);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nd);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string url = uri ? uri : "";
  if (w && w->hook) {
    Navigation n = Navigation::Allow;
    try {
      n = w->hook(url);
    } catch (const std::exception& e) {
      VO_ERROR(kLogTarget, "navigation hook failed: {}", e.what());
      // A hook that throws counts as a refusal, so a failure does not let the page through.
      n = Navigation::Deny;
    }
    if (n == Navigation::Deny) {
      webkit_policy_decision_ignore(d);
      return TRUE;
    }
  }
  // Reached even when the hook allowed the address: the hook's approval covers the address, not a
  // new window.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {  // no stray windows
    webkit_policy_decision_ignore(d);
    return TRUE;
  }
  return FALSE;
}

WebKitWebContext* GtkShell::outside_context() {
  if (!ext_ctx_) {
    // Ephemeral data stays in memory. The context takes its own reference to the manager.
    WebKitWebsiteDataManager* dm = webkit_website_data_manager_new_ephemeral();
    ext_ctx_ = webkit_web_context_new_with_website_data_manager(dm);
    g_object_unref(dm);
  }
  return ext_ctx_;
}

WebKitWebView* GtkShell::own_view() {
  // Takes the first match in label order; null means no view of the program's own exists yet to
  // share a process with.
  for (auto& [l, w] : windows_)
    if (!w->spec.external && w->view) return w->view;
  return nullptr;
}

void GtkShell::on_load_changed(WebKitWebView* view, WebKitLoadEvent ev, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  if (ev == WEBKIT_LOAD_FINISHED) {
    // The label only: a remote page's address may carry codes.
    if (Win* w = self->find_view(view)) VO_INFO(kLogTarget, "window {}: page loaded", w->spec.label);
    return;
  }
  // Commit is the moment the new document replaces the old one; before it, the old page is still
  // there and may still get answers.
  if (ev != WEBKIT_LOAD_COMMITTED) return;
  if (Win* w = self->find_view(view)) {
    // Must run before the id is overwritten, since the core knows the old page by that id.
    self->core_.forget_page(w->page_id);
    w->page_id = self->next_page_id_++;
  }
}

void GtkShell::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  Win* w = self->find_view(view);
  if (!w) return;
  // Reasons other than the two named fall under "ended by the program".
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                    ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded the memory limit"
                                                                         : "ended by the program";
  self->core_.forget_page(w->page_id);  // its listeners died with it
  // The window keeps its page id here; a reload by the handler brings a new one when it commits.
  self->fire(w->spec.label, WindowEventKind::WebProcessTerminated, why);
}

gboolean GtkShell::on_permission(WebKitWebView* view, WebKitPermissionRequest* req, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  Win* w = self->find_view(view);
  // Also guards the cast below, which suits media requests alone.
  if (!w || !WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(req)) return FALSE;
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(req);
  // Both device flags are passed on, since one request can ask for microphone and camera together.
  if (!microphone_granted(w->spec.label, own_page(*w), webkit_user_media_permission_is_for_audio_device(media),
                          webkit_user_media_permission_is_for_video_device(media)))
    return FALSE;
  webkit_permission_request_allow(req);
  return TRUE;
}

Result GtkShell::navigate(const std::string& label, const std::string& url) {
  return with_window(label, [&](Win& w) -> Result {
    std::string uri = url.find("://") == std::string::npos && !w.spec.external ? embedded_page_uri(url) : url;
    // Starts the load without waiting, so success does not mean that the page has loaded.
    webkit_web_view_load_uri(w.view, uri.c_str());
    return {};
  });
}

Result GtkShell::eval(const std::string& label, const std::string& script) {
  return with_window(label, [&](Win& w) -> Result {
    // No callback is given, so an error inside the script is not reported; a failed Result means
    // that the window was not found.
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return {};
  });
}

Result GtkShell::reload(const std::string& label) {
  return with_window(label, [&](Win& w) -> Result {
    webkit_web_view_reload(w.view);
    return {};
  });
}

void GtkShell::on_cookies(GObject* src, GAsyncResult* res, gpointer data) {
  // Takes over the request made in cookies_for, so it is freed on both the error path and the
  // normal one.
  std::unique_ptr<CookieRequest> req(static_cast<CookieRequest*>(data));
  GError* err = nullptr;
  GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(src), res, &err);
  if (err) {
    std::string msg = err->message;
    g_error_free(err);
    req->done(std::unexpected(msg));
    return;
  }
  std::vector<Cookie> out;
  // No cookies means a null list, which yields an empty vector and not an error.
  for (GList* l = list; l; l = l->next) {
    auto* c = static_cast<SoupCookie*>(l->data);
    out.push_back({soup_cookie_get_name(c), soup_cookie_get_value(c), soup_cookie_get_domain(c), soup_cookie_get_path(c)});
  }
  g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
  req->done(std::move(out));
}

void GtkShell::cookies_for(const std::string& label, const std::string& url,
                           std::function<void(std::expected<std::vector<Cookie>, std::string>)> done) {
  // Queued, not waited for: the answer comes later through `done`, with an error if the window has
  // gone by then.
  run_on_main([this, label, url, done = std::move(done)]() mutable {
    Win* w = find(label);
    if (!w) {
      done(std::unexpected(fmt::format("window not found: {}", label)));
      return;
    }
    // Asks the store of the view's own context, because remote pages keep their cookies apart from
    // the program's pages.
    WebKitWebContext* ctx = webkit_web_view_get_context(w->view);
    WebKitCookieManager* cm = webkit_website_data_manager_get_cookie_manager(webkit_web_context_get_website_data_manager(ctx));
    webkit_cookie_manager_get_cookies(cm, url.c_str(), nullptr, &GtkShell::on_cookies, new CookieRequest{std::move(done)});
  });
}

void GtkShell::set_navigation_hook(const std::string& label, std::function<Navigation(const std::string&)> hook) {
  sync([&] {
    // An unknown label is ignored, so the window must exist before its hook is set.
    if (Win* w = find(label)) w->hook = std::move(hook);
  });
}

void GtkShell::set_memory_target_low(const std::string& label, bool low) {
  sync([&] {
    if (Win* w = find(label)) w->memory_low = low;
  });
}

void GtkShell::set_local_data_dir(const std::string& dir) {
  // Set on the main thread, where on_asset_scheme reads it; until then the root passed to
  // serve_local_asset is empty.
  sync([&] { scope_root_ = scope_root_from_pattern(cfg::asset_scope_pattern(), dir); });
}

}  // namespace vo::shell::gtk
