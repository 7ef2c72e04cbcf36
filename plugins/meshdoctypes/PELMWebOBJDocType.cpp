// The plug-in "OBJ_plugin": the document type component PELMWebOBJDocType,
// which reads OBJ models (type "obj") into a surfacic representation.
#include "PELMWebMeshDocTypePlugin.h"

PELMWEB_DEFINE_MESH_DOCTYPE(PELMWebOBJDocType, "obj")
