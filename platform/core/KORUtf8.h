// UTF-8 <-> UTF-16 conversion used by the framework's strings. Invalid input
// (stray continuation bytes, truncated or overlong sequences, surrogates
// encoded in UTF-8, lone surrogates in UTF-16) becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace kor {

void AppendUtf8AsUtf16(std::string_view in, std::u16string& out);
void AppendUtf16AsUtf8(std::u16string_view in, std::string& out);

inline std::u16string Utf8ToUtf16(std::string_view in) {
  std::u16string out;
  AppendUtf8AsUtf16(in, out);
  return out;
}

inline std::string Utf16ToUtf8(std::u16string_view in) {
  std::string out;
  AppendUtf16AsUtf8(in, out);
  return out;
}

}  // namespace kor
