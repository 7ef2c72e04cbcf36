// Any bytes read as a model of type "ply" through the document type manager
// (the plug-in PLY_plugin: the format check, then the reader process).
#include "MeshFuzzSupport.h"

PELMWEB_MODEL_FUZZ_TARGET("ply", "PLY_plugin")
