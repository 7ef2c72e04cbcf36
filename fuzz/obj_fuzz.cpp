// Any bytes read as a model of type "obj" through the document type manager
// (the plug-in OBJ_plugin: the format check, then the reader process).
#include "MeshFuzzSupport.h"

PELMWEB_MODEL_FUZZ_TARGET("obj", "OBJ_plugin")
