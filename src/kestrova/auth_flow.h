#pragma once
// Sign-in to the platform in the browser, and sign-out.
//
// The login page address opens the platform's web login; the platform ends it with a deep
// link "vaelmorcorvan-map://auth?code=..." that comes back to the program, whose code is
// exchanged for the token ("POST /auth/desktop/token"). A deep link's code is taken only
// while a sign-in that this run began (by handing out the login address) is pending, for
// at most 15 minutes, and only once: otherwise any web page could open such a link and
// sign the user in to another account.
//
// Codes, tokens and link texts never reach a log line or an error text.
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "src/kestrova/records.h"
#include "src/kestrova/session.h"

namespace vo::kestrova {

inline constexpr std::string_view kLoginPath = "/discord/login?next=%2Fauth%2Fdesktop%2Fdone";
inline constexpr std::string_view kExchangePath = "/auth/desktop/token";
inline constexpr std::string_view kLogoutPath = "/auth/desktop/logout";
inline constexpr std::string_view kLinkScheme = "vaelmorcorvan-map";

// A deep link refused because no sign-in of this run is waiting for it.
inline constexpr std::string_view kNoSignInPending = "no-sign-in-pending";

// Base URL + the login path.
std::string login_page_url(std::string_view base_url);

// The command body of `kestrova_login_url`: begins (or renews) the pending sign-in and
// answers the login page address. Never fails.
std::string kestrova_login_url(Session& session);

// The code of a sign-in link: the first query pair named exactly "code", form-decoded.
// Errors: the URL parser's description, "bad-scheme", "bad-host", "missing-code".
std::expected<std::string, std::string> sign_in_code_from_link(std::string_view url);

// Exchanges a code for the token, stores it and clears the cached account state. The state
// answered says signed in and guild member; the next account request gives the real answer.
// Errors: the answer's body for a refusal (with the code blanked out should the body repeat
// it), "login-failed" for a refusal without body, the transport description, "error
// decoding response body", or the token file's error.
std::expected<AuthState, std::string> exchange_auth_code(Session& session, std::string_view code);

// A sign-in deep link: refused with kNoSignInPending unless a sign-in is pending; then the
// link's code is exchanged, and the pending sign-in ends when the token is stored. A second
// link for the same sign-in is refused with kNoSignInPending and stores nothing.
std::expected<AuthState, std::string> parse_auth_deep_link(Session& session, std::string_view url);

// The deep-link thread's sign-in: `parse_auth_deep_link`, then at once the account request,
// whose answer is the state to announce: the exchange cannot know whether the user is in the
// guild. While the platform gives no usable answer, the exchange's state stands; when another
// caller met a refusal first (the token is gone), the refusal kept in the cache is answered.
std::expected<AuthState, std::string> sign_in_from_link(Session& session, std::string_view url);

// The deep-link thread's body for a sign-in link: success hands the new state to `changed`
// (which emits "auth://changed"); a refusal for want of a pending sign-in logs "deep-link
// auth ignored: no sign-in pending", any other failure "deep-link auth failed: {error}".
void handle_sign_in_link(Session& session, std::string_view url, const std::function<void(const AuthState&)>& changed);

// Tells the platform (only "Authorization", no body, its own shorter time-out; the answer
// and any failure are ignored), deletes the token file and clears the cache. Without a
// token nothing is sent. The error is the token file's, and then the cache stays.
std::expected<void, std::string> platform_logout(Session& session);

}  // namespace vo::kestrova
