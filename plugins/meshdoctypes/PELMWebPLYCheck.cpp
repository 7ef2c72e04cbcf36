#include "PELMWebPLYCheck.h"

#include <algorithm>
#include <string_view>

namespace {

// The first word of a header line (after leading blanks).
std::string_view FirstWord(std::string_view line) {
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  line.remove_prefix(start);
  return line.substr(0, line.find_first_of(" \t"));
}

}  // namespace

bool PELMWebPLYCheck::Check(const char* data, std::size_t size, std::string& error) {
  const std::string_view text(data, data == nullptr ? 0 : std::min(size, kMaxHeaderBytes));
  std::size_t at = 0;
  bool first = true;
  // Every header line must be one the format defines: the parser does not
  // get past a line it does not know.
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) break;
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = end + 1;
    const std::string_view word = FirstWord(line);
    if (first) {
      if (line != "ply") break;
      first = false;
      continue;
    }
    if (word == "end_header") {
      if (line.find_first_not_of(" \t", line.find("end_header") + 10) != std::string_view::npos) break;
      return true;
    }
    if (word != "format" && word != "comment" && word != "obj_info" && word != "element" && word != "property") {
      error = "the header has a line that is not PLY: \"" + std::string(line.substr(0, 64)) + "\"";
      return false;
    }
  }
  if (first) {
    error = "the data does not open with the \"ply\" line";
    return false;
  }
  error = "the header has no \"end_header\" line within its first " + std::to_string(kMaxHeaderBytes) + " bytes";
  return false;
}
