#pragma once
// The point-of-interest document as the map view draws it: each layer of "pois_gateway.json"
// in key order with its items placed on the current basemap image.
#include "core/calibration.h"
#include "src/base/json.h"
#include "src/commands/context.h"
#include "src/commands/reply.h"

namespace vo::mapdata {

// The `PoiLayer` list of a parsed document: {key, kind ("point" when missing), items}.
json::Ordered render_layers(const json::Value& document, const core::RawCalibration& cal);

// Reads the document and answers its layers; the answer is kept in the state and handed out
// again while neither the basemap source nor the document file (time, length) changed.
commands::Reply get_pois_render(commands::Context& ctx);

}  // namespace vo::mapdata
