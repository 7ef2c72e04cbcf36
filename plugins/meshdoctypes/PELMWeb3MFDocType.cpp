// The plug-in "3MF_plugin": the document type component PELMWeb3MFDocType,
// which reads 3MF models (type "3mf") into a surfacic representation.
#include "PELMWebMeshDocTypePlugin.h"

PELMWEB_DEFINE_MESH_DOCTYPE(PELMWeb3MFDocType, "3mf")
