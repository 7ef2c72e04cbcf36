// Any bytes read as a model of type "vzm" through the document type manager
// (the plug-in VZM_plugin).
#include "MeshFuzzSupport.h"

PELMWEB_MODEL_FUZZ_TARGET("vzm", "VZM_plugin")
