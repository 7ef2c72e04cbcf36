// Any bytes read as a model of type "glb" through the document type manager
// (the plug-in GLB_plugin: the format check, then the reader process).
#include "MeshFuzzSupport.h"

PELMWEB_MODEL_FUZZ_TARGET("glb", "GLB_plugin")
