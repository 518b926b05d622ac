#pragma once
// The random client identity attached to crash records, kept in client_id.json of the
// local data folder.
#include <filesystem>
#include <optional>
#include <string>

namespace vo::telemetry {

// A random version-4 UUID from the operating system's random source, hyphenated,
// lower-case, 36 characters.
std::string new_client_uuid();

// Reads client_id.json in `local_dir`; when it holds no non-empty text `client_id`, makes
// a new identity and stores it. An identity that cannot be stored is not used: the warning
// "telemetry: cannot persist client_id: {}" is logged and none is answered.
std::optional<std::string> load_or_create_client_id(const std::filesystem::path& local_dir);

}  // namespace vo::telemetry
