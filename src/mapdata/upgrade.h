#pragma once
// The start-up upgrade of an installation whose point document is older than version 4:
// the document is rebuilt from the cached site files, without a download. A first start (no
// document) is left to the first-run download.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "src/mapdata/documents.h"

namespace vo::mapdata {

// Whether the document text is current: JSON whose "version" is a non-negative integer above 3.
bool pois_document_current(std::string_view text);

// Runs the parse run when "pois_gateway.json" is missing, unreadable or not current and the
// three required cache files are present. Logs the outcome; never fails.
void upgrade_pois_cache(const std::filesystem::path& local_data_dir, const MapSites& sites, int64_t now_unix_millis);
// The same with the sites of the environment and the present moment.
void upgrade_pois_cache(const std::filesystem::path& local_data_dir);

}  // namespace vo::mapdata
