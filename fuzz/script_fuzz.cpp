// Container scripts on the headless viewer: any bytes parsed as a script and
// run by the script target on a fresh 3D host and a fresh 2D one (nothing is
// fetched: the host's loader only records what it is handed).
#include <cstdlib>

#include "FuzzSupport.h"
#include "KORComponent.h"
#include "KORIWebScript.h"
#include "KORLightXmlElement.h"
#include "KORLightXmlInputStreamBuffer.h"
#include "KORLightXmlParser.h"
#include "KORPtr.h"
#include "PELMWebHeadlessHost.h"

namespace {
KORIWebScript* gScript = nullptr;  // kept for the whole run
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("PELMWEB_CATALOG_PATH", PELMWEB_FUZZ_CATALOG_DIR, 1);
  void* out = nullptr;
  if (KORInstantiateComponent("PELMWebScriptableViewer", KORIWebScript::ClassId(), &out) < 0 || out == nullptr)
    std::abort();
  gScript = static_cast<KORIWebScript*>(out);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  KORLightXmlInputStreamBuffer input(reinterpret_cast<const char*>(data), static_cast<int>(size));
  KORLightXmlElement script;
  if (KORLightXmlParser::Parse(input, script) == 0) return 0;
  for (const PELMWebViewerType type : {PELMWebViewer3D, PELMWebViewer2D}) {
    PELMWebHeadlessHost::Options options;
    options.viewerType = type;
    options.containerUrl = "http://127.0.0.1:9/container/";
    PELMWebHeadlessHost host(options);
    gScript->RunScript(host.GetViewer(), script);
  }
  return 0;
}
