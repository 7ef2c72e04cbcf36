// Small helpers shared by the tests: an independent MD5 (OpenSSL), an XML
// text parsed into an element, and a script target made by name.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "KORComponent.h"
#include "KORIWebScript.h"
#include "KORLightXmlElement.h"
#include "KORLightXmlInputStreamBuffer.h"
#include "KORLightXmlParser.h"
#include "KORPtr.h"

namespace pelmweb_test {

// The MD5 digest of `bytes` computed by OpenSSL, in lower-case hexadecimal.
inline std::string ReferenceMd5(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 15];
  }
  return hex;
}

// `xml` parsed with the light XML parser (a failed parse fails the test).
inline KORLightXmlElement ParseXml(const std::string& xml) {
  KORLightXmlElement element;
  KORLightXmlInputStreamBuffer input(xml.data(), static_cast<int>(xml.size()));
  KORLightXmlParser parser;
  EXPECT_NE(parser.Parse(input, element), 0) << xml;
  return element;
}

// A script target made by its class name, as the command manager makes it.
inline KORPtr<KORIWebScript> MakeScriptTarget() {
  void* out = nullptr;
  EXPECT_GE(KORInstantiateComponent("PELMWebScriptableViewer", KORIWebScript::ClassId(), &out), 0);
  return KORPtr<KORIWebScript>::Adopt(static_cast<KORIWebScript*>(out));
}

}  // namespace pelmweb_test
