// Settings files: reading any text, and for every accepted one, format ->
// parse gives the same values back and the format is stable.
#include "FuzzSupport.h"
#include "KORSettingFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kor::SettingValues values;
  std::string error;
  if (!kor::ParseSettings(pelmweb_fuzz::Bytes(data, size), &values, &error)) {
    pelmweb_fuzz::Check(!error.empty(), "a refused file says why");
    return 0;
  }
  for (const auto& [key, list] : values) pelmweb_fuzz::Check(kor::IsValidSettingKey(key), "keys read are valid");
  const std::string text = kor::FormatSettings(values);
  kor::SettingValues back;
  pelmweb_fuzz::Check(kor::ParseSettings(text, &back, &error), "a formatted file reads");
  pelmweb_fuzz::Check(back == values, "format then parse gives the values back");
  pelmweb_fuzz::Check(kor::FormatSettings(back) == text, "the format is stable");
  return 0;
}
