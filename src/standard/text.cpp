// Placeholder conversions: bytes pass through unchanged until the charset converters land.
#include "standard/text.h"

namespace brevoly::standard {

Carrier CarrierOfAddress(std::string_view) { return Carrier::kNone; }

std::string TextToUtf8(std::string_view bytes, std::string_view, Carrier, Notes&) {
  return std::string(bytes);
}

std::string HeaderTextToUtf8(std::string_view value, std::string_view, Carrier, Notes&) {
  return std::string(value);
}

}  // namespace brevoly::standard
