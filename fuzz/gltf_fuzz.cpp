// Any bytes read as a model of type "gltf" through the document type manager
// (the plug-in GLTF_plugin: the format check, then the reader process).
#include "MeshFuzzSupport.h"

PELMWEB_MODEL_FUZZ_TARGET("gltf", "GLTF_plugin")
