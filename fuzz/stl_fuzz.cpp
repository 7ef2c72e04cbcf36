// Any bytes read as a model of type "stl" through the document type manager
// (the plug-in STL_plugin: the format check, then the reader process).
#include "MeshFuzzSupport.h"

PELMWEB_MODEL_FUZZ_TARGET("stl", "STL_plugin")
