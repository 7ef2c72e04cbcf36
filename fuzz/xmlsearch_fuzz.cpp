// The XML element search: a document and a pattern of up to two tokens from
// the input (document, zero byte, tokens separated by "/"), every result
// walked; and the direct child searches.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "KORLightXmlElement.h"
#include "KORLightXmlInputStreamBuffer.h"
#include "KORLightXmlParser.h"
#include "PELMWebXMLSearch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [document, pattern] = pelmweb_fuzz::Split(pelmweb_fuzz::Bytes(data, size));
  KORLightXmlInputStreamBuffer input(document.data(), static_cast<int>(document.size()));
  KORLightXmlElement root;
  if (KORLightXmlParser::Parse(input, root) == 0) return 0;

  // Two tokens at most: "All" matches at every depth and results are not
  // merged, so each token may multiply their number by the tree's size.
  std::vector<std::string> tokens;
  std::string_view rest = pattern;
  while (!rest.empty() && tokens.size() < 2) {
    const std::size_t slash = rest.find('/');
    tokens.emplace_back(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  PELMWebXMLSearch search;
  if (tokens.empty()) {
    search.Set(nullptr, nullptr);
  } else if (tokens.size() == 1) {
    search.Set(tokens[0].c_str(), nullptr);
  } else {
    search.Set(tokens[0].c_str(), tokens[1].c_str(), nullptr);
  }
  void* position = search.Start(root);
  KORLightXmlElement found;
  while (position != nullptr) pelmweb_fuzz::Check(SUCCEEDED(search.Next(position, found)), "a result is there");

  const KORUnicodeString tag = pelmweb_fuzz::Text(tokens.empty() ? std::string() : tokens[0]);
  PELMWebXMLSearch::Search(root, tag, found);
  PELMWebXMLSearch::Search(root, tag, tag, tag, found);
  return 0;
}
