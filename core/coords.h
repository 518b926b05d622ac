#pragma once
// Coordinate text parser: turns free text holding a game position (above all the text of
// the game's copy-location action: labelled latitude, longitude and altitude in world
// centimetres) into a world position. Pure; the patterns are compiled once per process.
#include <optional>
#include <string>
#include <string_view>

namespace vo::core {

// How plain numbers are read: Us has a dot as decimal mark and commas between thousands,
// Eu the reverse; Auto tries both and keeps the more plausible reading.
enum class NumberStyle { Auto = 0, Us = 1, Eu = 2 };

// The setting `number_format`: "us" and "eu" name their styles, anything else is Auto.
NumberStyle number_style_from_setting(std::string_view value);

struct WorldPosition {
  double x = 0;  // latitude value, centimetres
  double y = 0;  // longitude value, centimetres
  double z = 0;  // altitude, centimetres (0 when the text gives none)
  bool operator==(const WorldPosition&) const = default;
};

// None for an empty text, one of more than 4096 characters, a text that is not valid UTF-8,
// or one in which no plausible position is found.
std::optional<WorldPosition> parse_coordinates(std::string_view text, NumberStyle style);

// En dash, em dash and minus sign become "-", no-break and thin spaces become " ".
std::string normalize_dashes(std::string_view text);

// Drops every "," and reads the rest as [+-]digits[.digits] with ASCII digits.
std::optional<double> parse_number_dot_decimal(std::string_view text);
// Drops every ".", turns "," into "." and reads the rest the same way.
std::optional<double> parse_number_comma_decimal(std::string_view text);

}  // namespace vo::core
