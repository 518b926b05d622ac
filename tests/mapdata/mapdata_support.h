#pragma once
// Shared pieces of the map-data tests: the fixture folder and items written as JSON text.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "src/base/json.h"

namespace vo::test {

inline std::filesystem::path mapdata_source_dir() {
  const char* root = std::getenv("VO_SOURCE_DIR");
  return std::filesystem::path(root ? root : ".") / "tests" / "mapdata";
}
inline std::filesystem::path fixture_cache_dir() { return mapdata_source_dir() / "fixtures" / "cache"; }
inline std::filesystem::path golden_dir() { return mapdata_source_dir() / "golden"; }

// Compact JSON text of a value: what the documents would hold, to the last digit.
template <class T>
std::string compact(const T& v) {
  return json::write(json::Value(v));
}

}  // namespace vo::test
