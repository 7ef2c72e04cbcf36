// The viewer's properties files: any bytes read as a properties text and as
// a file give the same result, and what is read can be looked up (as text
// and as an element tree).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "KORLightXmlElement.h"
#include "KORPtr.h"
#include "PELMWebCustomBase.h"

namespace {
std::string gFile;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/pelmweb-fuzz-properties-XXXXXX";
  const int fd = ::mkstemp(pattern);
  if (fd >= 0) ::close(fd);
  gFile = pattern;
  // The scratch file goes when the run ends.
  std::atexit([] { ::unlink(gFile.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = pelmweb_fuzz::Bytes(data, size);
  if (std::FILE* f = std::fopen(gFile.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  auto fromText = KORPtr<PELMWebCustomBase>::Adopt(new PELMWebCustomBase());
  auto fromFile = KORPtr<PELMWebCustomBase>::Adopt(new PELMWebCustomBase());
  KORUnicodeString textError, fileError;
  const HRESULT textRc = fromText->SetPropertiesText(pelmweb_fuzz::Text(bytes), &textError);
  const HRESULT fileRc = fromFile->LoadPropertiesFile(gFile.c_str(), &fileError);
  // Invalid UTF-8 reads alike in both (replaced), so the two must agree.
  pelmweb_fuzz::Check(textRc == fileRc, "the text and the file agree on success");
  pelmweb_fuzz::Check(textError == fileError, "the text and the file give the same error");
  const auto names = fromText->GetPropertyNames();
  pelmweb_fuzz::Check(names == fromFile->GetPropertyNames(), "the text and the file give the same names");
  for (const KORUnicodeString& name : names) {
    KORUnicodeString a, b;
    fromText->GetPELMARWebProperty(name, a);
    fromFile->GetPELMARWebProperty(name, b);
    pelmweb_fuzz::Check(a == b, "the text and the file give the same values");
    KORLightXmlElement tree;
    fromText->GetPELMARWebProperty(name, tree);
  }
  return 0;
}
