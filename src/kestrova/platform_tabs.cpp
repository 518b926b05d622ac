#include "src/kestrova/platform_tabs.h"

#include "src/kestrova/chat.h"
#include "src/kestrova/graveyard.h"
#include "src/kestrova/library.h"
#include "src/kestrova/token_store.h"
#include "src/kestrova/vault.h"

namespace vo::kestrova {
namespace {

JsonText as_text(const std::expected<json::Value, std::string>& value) {
  if (!value) return std::unexpected(value.error());
  return json::write(*value);
}

}  // namespace

void add_platform_tab_bodies(PlatformService& s, std::shared_ptr<void> owner, Session& session) {
  Session* se = &session;
  s.fetch_graveyard = [owner, se](const std::string& token, bool history) {
    return as_text(fetch_graveyard(se->http, token, history));
  };
  s.graveyard_action = [owner, se](const std::string& token, const std::string& action, const std::string& id) {
    return as_text(graveyard_action(se->http, token, action, id));
  };
  s.storage_action = [owner, se](const std::string& token, const std::string& action, const std::string& slot,
                                 const std::optional<std::string>& mode) {
    return as_text(storage_action(se->http, token, action, slot, mode));
  };
  s.platform_get_public = [owner, se](const std::string& path) { return as_text(public_get_json(se->http, path)); };
  s.pergaminos_query = [owner, se](const std::string& cat, const std::optional<std::string>& section,
                                   const std::optional<std::string>& entry, const std::string& locale) {
    return as_text(pergaminos_query(se->http, cat, section, entry, locale));
  };
  s.tolv_chat = [owner, se](const std::string& message, const std::string& page_context) -> JsonText {
    auto reply = tolv_chat(se->http, load_platform_token(se->tokens), message, page_context);
    if (!reply) return std::unexpected(reply.error());
    return encode_tolv_chat_reply(*reply);
  };
}

}  // namespace vo::kestrova
