// The asset table of a program built without the frontend.
#include "src/assets/assets.h"

namespace vo::assets::detail {
const std::span<const Asset> kTable{};
}  // namespace vo::assets::detail
