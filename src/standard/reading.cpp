// Placeholder reading: the header's Subject, From, To, Cc and Date as they stand and the
// rest as one text, until the MIME reader lands.
#include "standard/reading.h"

#include "common/text.h"

namespace brevoly::standard {

Reading ReadStandard(std::string_view message, const ReadOptions& options) {
  Reading reading;
  std::size_t bodyStart = 0;
  if (!options.NoHeader) {
    std::size_t pos = 0;
    while (pos < message.size()) {
      std::size_t end = message.find('\n', pos);
      if (end == std::string_view::npos) end = message.size();
      std::string_view line = message.substr(pos, end - pos);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      pos = end < message.size() ? end + 1 : end;
      if (line.empty()) break;
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      std::string_view name = line.substr(0, colon);
      HeaderView& h = reading.Header;
      if (EqualsNoCaseAt(name, 0, "subject") && name.size() == 7) {
        h.Subject = value;
        h.HasSubject = true;
      } else if (EqualsNoCaseAt(name, 0, "from") && name.size() == 4) {
        h.From = value;
      } else if (EqualsNoCaseAt(name, 0, "to") && name.size() == 2) {
        h.To = value;
      } else if (EqualsNoCaseAt(name, 0, "cc") && name.size() == 2) {
        h.Cc = value;
      } else if (EqualsNoCaseAt(name, 0, "date") && name.size() == 4) {
        h.Date = value;
      }
    }
    bodyStart = pos;
  }
  PageItem body;
  body.Segments.push_back({std::string(message.substr(bodyStart)), -1});
  reading.Items.push_back(std::move(body));
  return reading;
}

}  // namespace brevoly::standard
