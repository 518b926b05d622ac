#pragma once
// The stored platform token: "vaelmorcorvan_auth_token.bin" in the local data folder, the
// compact JSON {"token":"..."} protected for the current user. A readable file is what
// makes the user signed in on this machine.
//
// A save writes a temporary file of a unique name beside it (two sign-ins may save at
// once), created 0600, and renames it into place: a reader sees the old file or the new
// one, never a part-written one, and a failed save leaves the previous file as it was.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/platform/protect.h"

namespace vo::kestrova {

inline constexpr std::string_view kTokenFileName = "vaelmorcorvan_auth_token.bin";

struct TokenStore {
  std::filesystem::path file;                       // usually token_file_in(local data folder)
  platform::DataProtection* protection = nullptr;  // the current user's data protection
};

std::filesystem::path token_file_in(const std::filesystem::path& local_data_dir);

// The token, or none for a missing or unreadable file, a failed unprotection or a content
// that is no StoredToken. Nothing is logged.
std::optional<std::string> load_platform_token(const TokenStore& store);
// Error texts: the data protection's message, or the operating system's.
std::expected<void, std::string> save_platform_token(const TokenStore& store, std::string_view token);
// A file that does not exist counts as removed.
std::expected<void, std::string> delete_platform_token(const TokenStore& store);

}  // namespace vo::kestrova
