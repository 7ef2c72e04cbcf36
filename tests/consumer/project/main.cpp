// The README's example of the library used from another project.
#include <cstdio>

#include "PELMWebMD5.h"

int main() {
  const KORUnicodeString key = PELMWebMD5::ComputeMD5Key("abc");
  std::printf("%s\n", key.ToUTF8().c_str());
  if (key != "900150983cd24fb0d6963f7d28e17f72") return 1;
  std::printf("consumer ok\n");
  return 0;
}
