// The plug-ins "GLTF_plugin" and "GLB_plugin" (one library for both): the
// document type components PELMWebGLTFDocType (type "gltf", the JSON form,
// whose buffers must be embedded) and PELMWebGLBDocType (type "glb", the
// binary form), which read glTF models into a surfacic representation.
#include "PELMWebMeshDocTypePlugin.h"

PELMWEB_DEFINE_MESH_DOCTYPE(PELMWebGLTFDocType, "gltf")
PELMWEB_DEFINE_MESH_DOCTYPE(PELMWebGLBDocType, "glb")
