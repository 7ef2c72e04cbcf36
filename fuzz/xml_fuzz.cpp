// The light XML parser: any bytes, and for every document it accepts, parse
// -> write -> parse gives the same tree (the written texts of both trees
// agree).
#include <string>

#include "FuzzSupport.h"
#include "KORLightXmlElement.h"
#include "KORLightXmlInputStreamBuffer.h"
#include "KORLightXmlOutputStreamBuffer.h"
#include "KORLightXmlParser.h"

namespace {

bool Write(const KORLightXmlElement& tree, std::string& text) {
  KORLightXmlOutputStreamBuffer output;
  if (KORLightXmlParser::GetXml(tree, output) == 0) return false;
  text.assign(output.GetData(), static_cast<std::size_t>(output.GetLength()));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  KORLightXmlInputStreamBuffer input(reinterpret_cast<const char*>(data), static_cast<int>(size));
  KORLightXmlElement tree;
  KORUnicodeString error;
  if (KORLightXmlParser::Parse(input, tree, &error) == 0) return 0;
  std::string first;
  pelmweb_fuzz::Check(Write(tree, first), "an accepted document can be written");
  KORLightXmlInputStreamBuffer again(first.data(), static_cast<int>(first.size()));
  KORLightXmlElement back;
  pelmweb_fuzz::Check(KORLightXmlParser::Parse(again, back, &error) != 0, "the written text parses");
  std::string second;
  pelmweb_fuzz::Check(Write(back, second), "the tree read back can be written");
  pelmweb_fuzz::Check(first == second, "parse, write, parse gives the same tree");
  return 0;
}
