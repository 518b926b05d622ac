/*
 * Fetches a version manifest, compares it with the built-in version and, on request, replaces the
 * running program's file with a downloaded one. Both the status query and the install go through
 * check(), so the install acts on a manifest fetched at that moment, not on an earlier answer. The
 * download lands beside the program, has to pass the header, size and optional digest tests, and
 * only then do two renames swap it in. From the first rename on, a failed step puts the old file
 * back before the error is returned. Errors travel as short texts, either in the status or as the
 * unexpected value.
 */
#include "src/updater/updater.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>

#include "src/base/json.h"
#include "src/net/hosts.h"
#include "src/net/http.h"
#include "src/net/status_phrase.h"

namespace vo::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDefaultBase = "https://vaelmorcorvan.com";
constexpr std::string_view kManifestPath = "/downloads/overlay/version.json";
// A file below this size is refused even when its header is right, which catches a truncated or
// placeholder download.
constexpr uint64_t kMinExeBytes = 1'000'000;

// replace_extension swaps the last extension and adds the dot itself: "app.exe" with "exe.old"
// gives "app.exe.old", and a bare "app" gives the same name. Staying in the program's own folder
// keeps the later renames within one directory.
fs::path beside(const fs::path& program, const char* extension) {
  fs::path p = program;
  p.replace_extension(extension);
  return p;
}

// Plain byte comparison, so case and spelling must match exactly. An empty prefix is skipped
// because it would match every address; an empty list therefore allows nothing.
bool starts_with_any(std::string_view url, const std::vector<std::string>& prefixes) {
  for (const auto& p : prefixes)
    if (!p.empty() && url.starts_with(p)) return true;
  return false;
}

// "https://host:port/" of an address, "" when it does not parse.
std::string origin_prefix(std::string_view url) {
  auto u = net::parse_url(url);
  if (!u) return "";
  // A colon inside the host means an IPv6 literal, which needs its brackets back before a port can
  // follow it.
  const bool bracketed = u->host.find(':') != std::string::npos;
  std::string out = u->scheme + "://";
  if (bracketed) out += '[';
  out += u->host;
  if (bracketed) out += ']';
  if (u->port != 0) out += ':' + std::to_string(u->port);
  out += '/';
  return out;
}

// The status as reported to callers, plus the manifest's digest, which only the install needs and
// the encoded response leaves out.
struct Check {
  UpdateStatus status;
  std::optional<std::string> sha256;
};

// Only the error is set; the other members keep their defaults, so both flags stay false and there
// is no download address.
UpdateStatus failed(std::string error) {
  UpdateStatus s;
  s.error = std::move(error);
  return s;
}

// Gets the manifest and turns it into a status; each failure returns early through failed(). The
// cleanup of the previous install's file runs first, so it happens even when the check is turned
// off. An unknown program path only skips that cleanup here; the install reports it later.
Check check(const UpdaterSettings& settings, const std::expected<fs::path, std::string>& program) {
  if (program) remove_stale_old_exe(*program);
  if (settings.manifest_url.empty()) return {failed("update-check-disabled"), {}};

  net::Request req;
  req.url = settings.manifest_url;
  req.timeout = settings.status_timeout;
  req.ca_file = settings.ca_file;
  // 1 MiB, ample for a small JSON document, keeps a wrong or endless answer from filling memory.
  req.max_body_bytes = 1u << 20;
  const std::string own_origin = origin_prefix(settings.manifest_url);
  // The manifest may move within its own origin or to an allowed download prefix. An origin that
  // could not be parsed is "", which every address starts with, hence the emptiness test.
  req.allow_redirect = [&](const net::Url&, const net::Url&, std::string_view to) {
    return (!own_origin.empty() && to.starts_with(own_origin)) || starts_with_any(to, settings.download_prefixes);
  };
  auto res = net::perform(req);
  if (!res) return {failed("fetch-failed: " + res.error()), {}};
  if (!res->ok()) return {failed("http-" + net::status_text(res->status)), {}};
  auto manifest = parse_version_manifest(res->body);
  if (!manifest) return {failed("json: " + manifest.error()), {}};

  Check c;
  UpdateStatus& s = c.status;
  s.update_required = version_less(kCurrentVersion, manifest->min_version);
  // A required update counts as available even if `latest` is not newer: with 0.2.40 running,
  // latest 0.2.40 and minimum 0.3.0, both flags are true. The install tests only this flag, so it
  // depends on that.
  s.update_available = version_less(kCurrentVersion, manifest->latest) || s.update_required;
  s.latest_version = manifest->latest;
  s.min_version = manifest->min_version;
  s.notes = manifest->notes;
  // The program file is preferred over the archive, because the install's header test accepts only
  // an executable.
  s.download_url = manifest->download_exe ? manifest->download_exe : manifest->download_zip;
  c.sha256 = manifest->sha256;
  return c;
}

// Hashes in 64 KiB blocks, so a large download is never held in memory whole. The result is
// lower-case hex, 64 characters for SHA-256.
std::expected<std::string, std::string> file_sha256(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::string(std::strerror(errno)));
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::vector<char> buf(1 << 16);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    // The last read usually comes up short and ends the loop, yet its bytes still count, so gcount
    // decides and not the stream state.
    if (in.gcount() > 0) EVP_DigestUpdate(ctx, buf.data(), static_cast<size_t>(in.gcount()));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, digest, &len);
  EVP_MD_CTX_free(ctx);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    // High half first: the byte 0xaf becomes "a", then "f".
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

// ASCII only and independent of the locale; it lets a manifest write its digest in upper-case hex.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

UpdaterSettings default_updater_settings() {
  UpdaterSettings s;
  std::string base = net::service_base_url(net::Service::Update, kDefaultBase);
  // The settings go back with an empty manifest address, which check() reports as disabled, and
  // with no prefixes.
  if (base == "off") return s;
  s.manifest_url = base + std::string(kManifestPath);
  // A replaced base address also replaces the allowed prefixes, so downloads then have to come
  // from under that same base.
  if (base == kDefaultBase) s.download_prefixes = {"https://vaelmorcorvan.com/", "https://vaelmor-corvan.com/"};
  else s.download_prefixes = {base + "/"};
  return s;
}

std::expected<VersionManifest, std::string> parse_version_manifest(std::string_view text) {
  auto doc = json::parse_for_records(text);
  if (!doc) return std::unexpected(doc.error());
  VersionManifest m;
  json::RecordReader r(*doc, "struct VersionManifest");
  r.req_string("latest", m.latest);
  r.req_string("minVersion", m.min_version);
  r.opt_string("downloadZip", m.download_zip);
  r.opt_string("downloadExe", m.download_exe);
  r.opt_string("notes", m.notes);
  r.opt_string("sha256", m.sha256);
  // The reads above don't return errors one by one; the reader is asked once, after the last
  // member.
  if (!r.ok()) return std::unexpected(*r.error());
  return m;
}

std::string encode_update_status_response(const UpdateStatus& s) {
  auto opt = [](const std::optional<std::string>& v) { return v ? json::Ordered(*v) : json::Ordered(nullptr); };
  json::Ordered o = json::Ordered::object();
  o["currentVersion"] = s.current_version;
  o["latestVersion"] = opt(s.latest_version);
  o["minVersion"] = opt(s.min_version);
  o["updateRequired"] = s.update_required;
  o["updateAvailable"] = s.update_available;
  o["downloadUrl"] = opt(s.download_url);
  o["notes"] = opt(s.notes);
  o["error"] = opt(s.error);
  return json::write(o);
}

// A finished install leaves the old file in place, since the process that started from it may
// still be running. A later check is what deletes it.
void remove_stale_old_exe(const fs::path& program) {
  std::error_code ec;
  fs::remove(beside(program, "exe.old"), ec);
}

UpdateStatus overlay_update_status(const UpdaterSettings& settings, const std::expected<fs::path, std::string>& program) {
  return check(settings, program).status;
}

ExeFormat native_exe_format() {
#ifdef _WIN32
  return ExeFormat::WindowsPe;
#else
  return ExeFormat::Elf;
#endif
}

namespace {

// What the first bytes of a program for this platform must be. For ELF also the word size
// and, where known, the machine, so that a program for another processor is refused too.
std::string expected_header(ExeFormat format) {
  if (format == ExeFormat::WindowsPe) return "MZ";
  // The literal is split because a hex escape takes every hex digit that follows, and the "E" of
  // "ELF" would be read as part of it.
  std::string h = "\x7f" "ELF";
  h.push_back(sizeof(void*) == 8 ? '\x02' : '\x01');  // EI_CLASS
  return h;
}

std::optional<uint16_t> native_elf_machine() {
#if defined(__x86_64__)
  return 62;  // EM_X86_64
#elif defined(__aarch64__)
  return 183;  // EM_AARCH64
#elif defined(__i386__)
  return 3;  // EM_386
#else
  // Without a known machine number the architecture test is skipped; magic and word size still
  // apply.
  return std::nullopt;
#endif
}

}  // namespace

// Tests run from cheap to complete: magic bytes, then for ELF the machine, then the file size. The
// file is only read, and a refused one stays on disk until the next install removes it.
std::expected<void, std::string> verify_downloaded_exe(const fs::path& path, ExeFormat format) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("open-download: {}", std::strerror(errno)));
  const std::string header = expected_header(format);
  // ELF: the identification (16 bytes), then e_type (2) and e_machine (2, little-endian here).
  const size_t want = format == ExeFormat::WindowsPe ? 2 : 20;
  std::string got(want, '\0');
  in.read(got.data(), static_cast<std::streamsize>(want));
  size_t read = static_cast<size_t>(in.gcount());
  if (read < 2) return std::unexpected(std::string("read-download: failed to fill whole buffer"));
  // A file too short for the whole ELF header part is treated like one with the wrong magic.
  if (read < want || !got.starts_with(header)) return std::unexpected(std::string("download-not-exe"));
  if (format == ExeFormat::Elf) {
    bool little = got[5] == '\x01';  // EI_DATA
    // The file's own byte order decides how the two bytes combine: 183 then 0 in a little-endian
    // file gives 183. The casts matter because a signed char would turn 183 negative.
    uint16_t machine = little ? static_cast<uint16_t>(static_cast<unsigned char>(got[18]) | (static_cast<unsigned char>(got[19]) << 8))
                              : static_cast<uint16_t>((static_cast<unsigned char>(got[18]) << 8) | static_cast<unsigned char>(got[19]));
    if (auto native = native_elf_machine(); native && machine != *native) return std::unexpected(std::string("download-not-exe"));
  }
  std::error_code ec;
  uintmax_t size = fs::file_size(path, ec);
  // An unreadable size counts as 0 and so fails the next test.
  if (ec) size = 0;
  if (size < kMinExeBytes) return std::unexpected(fmt::format("download-too-small:{}", size));
  return {};
}

std::expected<void, std::string> overlay_install_update(const UpdaterSettings& settings,
                                                        const std::expected<fs::path, std::string>& program,
                                                        const InstallSeams& seams) {
  // One install at a time; a second call waits for the first to fail (or the process to end).
  static std::mutex running;
  std::lock_guard lock(running);

  Check c = check(settings, program);
  const UpdateStatus& status = c.status;
  // A failed check has no download address either, so its cause surfaces here as
  // "no-download-url". The https test stands apart from the prefixes because a configured base
  // address may use another scheme.
  if (!status.download_url || !status.download_url->starts_with("https://") ||
      !starts_with_any(*status.download_url, settings.download_prefixes))
    return std::unexpected(std::string("no-download-url"));
  if (!status.update_available) return std::unexpected(std::string("already-current"));
  if (!program) return std::unexpected("current-exe: " + program.error());
  const fs::path new_exe = beside(*program, "exe.new");
  const fs::path old_exe = beside(*program, "exe.old");
  std::error_code ec;
  // Clears what an earlier, refused download left behind.
  fs::remove(new_exe, ec);

  net::Request req;
  req.url = *status.download_url;
  req.timeout = settings.download_timeout;
  req.ca_file = settings.ca_file;
  // Stricter than for the manifest: each hop must be https and under a download prefix, and the
  // manifest's own origin gets no exception.
  req.allow_redirect = [&](const net::Url&, const net::Url&, std::string_view to) {
    return to.starts_with("https://") && starts_with_any(to, settings.download_prefixes);
  };
  auto res = net::download_to_file(req, new_exe, {.max_bytes = settings.max_download_bytes});
  if (!res) {
    switch (res.error().kind) {
      case net::DownloadFailure::CreateFile: return std::unexpected("create-new: " + res.error().message);
      case net::DownloadFailure::WriteFile: return std::unexpected("write-new: " + res.error().message);
      default: return std::unexpected("download: " + res.error().message);
    }
  }
  if (!res->ok()) return std::unexpected("download-http-" + net::status_text(res->status));

  if (auto ok = verify_downloaded_exe(new_exe, settings.exe_format); !ok) return ok;
  if (c.sha256) {
    auto digest = file_sha256(new_exe);
    // A file that can't be read for hashing is handled like a wrong digest.
    if (!digest || *digest != lower(*c.sha256)) return std::unexpected(std::string("download-hash-mismatch"));
  }
  // The new file gets the running program's permissions, so it can be started.
  if (auto perms = fs::status(*program, ec).permissions(); !ec) fs::permissions(new_exe, perms, ec);

  fs::remove(old_exe, ec);
  // From here until the second rename no file exists at the program's path; the running process
  // carries on from the renamed file.
  fs::rename(*program, old_exe, ec);
  if (ec) return std::unexpected("rename-old: " + ec.message());
  fs::rename(new_exe, *program, ec);
  if (ec) {
    // A separate error code, so that the rollback can't overwrite the message returned below.
    std::error_code ignored;
    fs::rename(old_exe, *program, ignored);
    return std::unexpected("rename-new: " + ec.message());
  }

  // The new process must find the settings on disk and the single-instance socket free.
  if (seams.flush_settings) seams.flush_settings();
  if (seams.release_single_instance) seams.release_single_instance();
  // Starting out as an error makes a missing launcher take the same rollback path as a failed
  // start.
  std::expected<void, std::string> started = std::unexpected(std::string("no launcher"));
  if (seams.launcher) started = seams.launcher->start_detached(*program);
  if (!started) {
    // Undo the swap: the program that runs now must be the one that starts next time.
    std::error_code ignored;
    // The new file has to leave the program's path first, or the old one could not return to its
    // place cleanly.
    fs::rename(*program, new_exe, ignored);
    fs::rename(old_exe, *program, ignored);
    return std::unexpected("relaunch: " + started.error());
  }
  if (seams.exit_process) seams.exit_process(0);
  return {};
}

}  // namespace vo::updater
