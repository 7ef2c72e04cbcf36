// PELMWebPLYCheck: checks that PLY data has a whole, well-formed header
// before it is parsed (the parser does not stop on a header that never ends
// or has a line it does not know). Stateless; thread-safe.
#pragma once

#include <cstddef>
#include <string>

class PELMWebPLYCheck final {
 public:
  PELMWebPLYCheck() = delete;

  // The longest header accepted; real headers take a few hundred bytes.
  static constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

  // True when the `size` bytes at `data` open with the "ply" line, hold an
  // "end_header" line within kMaxHeaderBytes, and every line between starts
  // with a header keyword ("format", "comment", "obj_info", "element",
  // "property"); false with a reason in `error` otherwise.
  static bool Check(const char* data, std::size_t size, std::string& error);
};
