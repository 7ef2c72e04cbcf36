// The plug-in "STL_plugin": the document type component PELMWebSTLDocType,
// which reads STL models (type "stl", ASCII or binary) into a surfacic
// representation.
#include "PELMWebMeshDocTypePlugin.h"

PELMWEB_DEFINE_MESH_DOCTYPE(PELMWebSTLDocType, "stl")
