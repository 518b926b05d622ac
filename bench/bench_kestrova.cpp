// The platform access rule while its cached answer is fresh: what every applied clipboard
// position pays (read the token file, remove its protection, read the record, take the
// cache lock). And the account-state reader over a typical answer. Costs are per call.
#include <benchmark/benchmark.h>

#include "src/kestrova/account.h"
#include "src/kestrova/records.h"
#include "src/platform/fake/fake_protection.h"
#include "tests/support/manual_clock.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace vo;

void BM_AccessRuleFromFreshCache(benchmark::State& st) {
  test::TempDir dir;
  auto protection = platform::make_fake_protection();
  test::ManualClock clock;
  kestrova::Session session(kestrova::PlatformHttp{}, kestrova::TokenStore{dir / "token.bin", protection.get()}, clock);
  if (!kestrova::save_platform_token(session.tokens, std::string(64, 't'))) st.SkipWithError("token not saved");
  kestrova::AuthState positive;
  positive.logged_in = positive.guild_member = true;
  session.account.store(clock.monotonic_seconds(), positive);
  for (auto _ : st) benchmark::DoNotOptimize(kestrova::platform_access_allowed(session));
}
BENCHMARK(BM_AccessRuleFromFreshCache);

void BM_ReadAuthState(benchmark::State& st) {
  const std::string text =
      R"({"loggedIn":true,"guildMember":true,"onKestrovaServer":false,"user":{"id":"8f2c1e","displayName":"Rexa",)"
      R"("discordDisplayName":"rexa","steamId":"76561190000000001","steamName":"Rexa","steamVerified":true,)"
      R"("avatarUrl":"https://cdn.example/avatars/8f2c1e.png"},"error":null})";
  for (auto _ : st) benchmark::DoNotOptimize(kestrova::read_auth_state(text));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text.size()));
}
BENCHMARK(BM_ReadAuthState);

}  // namespace
