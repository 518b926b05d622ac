/*
 * Decodes the page's arguments for the application's own commands and passes them to the bodies in
 * other_commands. The dispatcher reaches a wrapper through its row in kEntries, and the wrapper
 * returns the body's Reply unchanged. A bad argument ends the wrapper before the body runs.
 * Nothing here keeps state; what the bodies share lives in the Context.
 */
#include "src/commands/core_commands.h"

#include "src/commands/context.h"
#include "src/commands/other_commands.h"

namespace vo::commands {

namespace {

Reply w_get_settings(Context& ctx, const Args&) { return get_settings(ctx); }
// The decoding macros read `kName` and `a` from this scope, so both names are fixed.
Reply w_patch_settings(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "patch_settings";
  VO_JSON(patch, "patch");
  return patch_settings(ctx, patch);
}
Reply w_get_fullscreen_mode(Context& ctx, const Args&) { return get_fullscreen_mode(ctx); }
Reply w_submit_crash(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "submit_crash";
  VO_TEXT(message, "message");
  VO_OPT_TEXT(stack, "stack");
  return submit_crash(ctx, message, stack);
}
// The context stays unnamed because the body works from its arguments alone.
Reply w_submit_feedback(Context&, const Args& a) {
  static constexpr std::string_view kName = "submit_feedback";
  VO_TEXT(category, "category");
  VO_TEXT(body, "body");
  VO_OPT_TEXT(contact, "contact");
  return submit_feedback(category, body, contact);
}
Reply w_track_feature(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "track_feature";
  VO_TEXT(name, "name");
  return track_feature(ctx, name);
}
Reply w_overlay_update_status(Context& ctx, const Args&) { return overlay_update_status(ctx); }
Reply w_overlay_install_update(Context& ctx, const Args&) { return overlay_install_update(ctx); }

constexpr Kind S = Kind::Sync;
constexpr Kind A = Kind::Async;

// An S row with true runs on the serial lane: the update status may wait for the network and would
// otherwise hold up the event loop.
constexpr CommandEntry kEntries[] = {
    {"get_settings", S, false, w_get_settings},
    {"patch_settings", S, false, w_patch_settings},
    {"get_fullscreen_mode", S, false, w_get_fullscreen_mode},
    {"submit_crash", S, false, w_submit_crash},
    {"submit_feedback", S, false, w_submit_feedback},
    {"track_feature", S, false, w_track_feature},
    {"overlay_update_status", S, true, w_overlay_update_status},
    {"overlay_install_update", A, false, w_overlay_install_update},
};

}  // namespace

// The span points into a static array, so it stays valid for the whole run.
std::span<const CommandEntry> core_command_entries() { return kEntries; }

}  // namespace vo::commands
