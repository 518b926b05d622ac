#pragma once
// The self-updater: the update status from the maker's version manifest, and the install
// that downloads the new program beside the running one, checks it, swaps it in by two
// renames (keeping the old file for rollback) and starts it.
//
// Downloaded code is only accepted from https addresses under the allowed prefixes, no
// redirect may leave them, and a manifest that names the download's SHA-256 must match.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/updater/launcher.h"
#include "src/updater/version.h"

namespace vo::updater {

// The executable formats a download can have: the running platform decides which one is
// accepted, so that a program for another system is never swapped in.
enum class ExeFormat { Elf, WindowsPe };
// ELF where the program is built for Linux, "MZ" (PE) where it is a Windows program.
ExeFormat native_exe_format();

struct UpdaterSettings {
  // The manifest address; "" turns the check off (the status then reports an error).
  std::string manifest_url;
  // Exact byte prefixes a download address must start with, each "https://{host}/".
  std::vector<std::string> download_prefixes;
  std::optional<std::filesystem::path> ca_file;  // extra CA for test servers (else VAELMOR_CA_FILE)
  std::chrono::milliseconds status_timeout{12'000};
  std::chrono::milliseconds download_timeout{180'000};
  uint64_t max_download_bytes = 512ull << 20;
  ExeFormat exe_format = native_exe_format();
};

// The built-in maker's site, or the base address of VAELMOR_UPDATE_URL ("off" turns the
// check off); the manifest is "{base}/downloads/overlay/version.json".
UpdaterSettings default_updater_settings();

struct VersionManifest {
  std::string latest;
  std::string min_version;
  std::optional<std::string> download_zip;
  std::optional<std::string> download_exe;
  std::optional<std::string> notes;
  std::optional<std::string> sha256;  // of the file at the download address, hex
};
// Other members are ignored; errors read "missing field `latest`", "invalid type: ...".
std::expected<VersionManifest, std::string> parse_version_manifest(std::string_view text);

struct UpdateStatus {
  std::string current_version{kCurrentVersion};
  std::optional<std::string> latest_version;
  std::optional<std::string> min_version;
  bool update_required = false;
  bool update_available = false;
  std::optional<std::string> download_url;
  std::optional<std::string> notes;
  std::optional<std::string> error;
};
// Compact JSON, members in declared order, absent values as null.
std::string encode_update_status_response(const UpdateStatus& status);

// Removes the "exe.old" file beside the program; every error is ignored.
void remove_stale_old_exe(const std::filesystem::path& program);

// Never fails: failures go into `error` ("update-check-disabled", "fetch-failed: {}",
// "http-{code} {phrase}", "json: {}"), and then both flags are false.
UpdateStatus overlay_update_status(const UpdaterSettings& settings,
                                   const std::expected<std::filesystem::path, std::string>& program);

// The magic of `format` at the start ("MZ"; for ELF "\x7fELF" and, where the build knows
// it, the running machine's word size and architecture), else "download-not-exe"; and at least
// 1,000,000 bytes.
std::expected<void, std::string> verify_downloaded_exe(const std::filesystem::path& path,
                                                       ExeFormat format = native_exe_format());

// What the install needs of the rest of the program.
struct InstallSeams {
  Launcher* launcher = nullptr;
  std::function<void()> flush_settings;           // write a pending settings save now
  std::function<void()> release_single_instance;  // let the new process own the instance socket
  std::function<void(int code)> exit_process;     // ends the process; does not return in the program
};

// On success the new program was started and `exit_process(0)` called. Errors are the
// install's texts ("no-download-url", "already-current", "download-too-small:{n}", ...).
// When the new program cannot be started, both renames are undone (the download goes back to
// "exe.new", the old program to its place) so the old program still starts next time.
std::expected<void, std::string> overlay_install_update(const UpdaterSettings& settings,
                                                        const std::expected<std::filesystem::path, std::string>& program,
                                                        const InstallSeams& seams);

}  // namespace vo::updater
