// The plug-in "PLY_plugin": the document type component PELMWebPLYDocType,
// which reads PLY models (type "ply") into a surfacic representation.
#include "PELMWebMeshDocTypePlugin.h"

PELMWEB_DEFINE_MESH_DOCTYPE(PELMWebPLYDocType, "ply")
