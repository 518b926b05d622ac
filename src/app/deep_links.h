#pragma once
// Deep links of the program's scheme ("vaelmorcorvan-map"): sign-in links with a code go to
// the community platform client, links with a token to the companion service client, each
// on the application's deep-link workers after the main window was brought to the front.
//
// Link texts carry sign-in codes and tokens: they are never logged, and an error text that
// repeats the link or one of its secret values is logged with them blanked out.
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/app/application.h"

namespace vo::app {

// The two neighbours a deep link is finished by. Until their subsystems exist, the
// defaults log one debug line and answer "unavailable".
struct DeepLinkSeams {
  // Checks the sign-in link, exchanges its code with the platform and answers the new
  // `AuthState` as JSON text, or an error text. Blocks for the network exchange.
  std::function<std::expected<std::string, std::string>(const std::string& link)> sign_in;
  // Extracts, checks and stores the companion token of the link and restarts the worker.
  std::function<std::expected<void, std::string>(const std::string& link)> token_login;
};
DeepLinkSeams default_deep_link_seams();

enum class DeepLinkKind { SignIn, Token, Other };

// One kind of link as a module finishes it. `finish` blocks for its network exchange and
// answers the text to announce (a sign-in's new `AuthState` as JSON; a token login answers an
// empty text), or an error text.
struct DeepLinkHandler {
  DeepLinkKind kind;
  std::function<std::expected<std::string, std::string>(const std::string& link)> finish;
};

// The seams over the defaults, each kind taken by the last handler of that kind.
DeepLinkSeams deep_link_seams(std::span<const DeepLinkHandler> handlers);

// The error of `sign_in` and `token_login` for a link that no sign-in of this run is
// waiting for: logged as ignored, not as failed.
inline constexpr std::string_view kSignInNotPending = "no-sign-in-pending";

// Case-sensitive substring tests on the link text: "code=" with "://auth" is a sign-in
// link, else "token=" a token link.
DeepLinkKind classify_deep_link(std::string_view link_text);

// The normalised text of one absolute URL (scheme and host in lower case), or none when
// the text is not an absolute URL.
std::optional<std::string> normalise_link(std::string_view url);

// The event payload as link texts: none unless it is a JSON array of absolute URLs.
std::optional<std::vector<std::string>> parse_deep_link_payload(std::string_view payload_json);

// `error` with the link and the values of its code and token parameters blanked out.
std::string redact_link_secrets(std::string error, std::string_view link_text);

// The listener of "deep-link://new-url": returns at once; each recognised link shows the
// main window and is finished off this thread, a few links at once and the rest in turn.
void handle_deep_link(Application& app, const DeepLinkSeams& seams, std::string_view payload_json);
// Links handed over by the shell (a second launch, the desktop) as one event.
void handle_deep_link_urls(Application& app, const DeepLinkSeams& seams, const std::vector<std::string>& urls);

// Thread bodies.
void handle_auth_deep_link(Application& app, const DeepLinkSeams& seams, const std::string& link_text);
void deep_link_token_login(Application& app, const DeepLinkSeams& seams, const std::string& link_text);

}  // namespace vo::app
