// KORIWebScript: a script target, the component that runs the container's
// XML scripts against a viewer. Made fresh for each script; not thread-safe.
#pragma once

#include "KORInterface.h"

class KORLightXmlElementItf;
class KORVizViewer;

// RunScript: runs each child of `script` (a command) in document order against
//   `viewer`. E_FAIL for a null viewer; otherwise the target's result.
#define KORIWebScript_OPERATIONS(OP) \
  OP(HRESULT, RunScript, (KORVizViewer * viewer, const KORLightXmlElementItf& script), (viewer, script))

KOR_DECLARE_INTERFACE(KORIWebScript, 0x09e1fee370ad99ecull, 0xdaee67e9cd013bffull, KORIWebScript_OPERATIONS)
