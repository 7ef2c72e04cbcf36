// KORIWebDocType: a document type component, the code that turns the data of
// one kind of document (named by its file extension) into representations or
// into a product structure. Made per request by the document type manager,
// which tells it the viewer and the type before asking for data. What it
// produces belongs to the caller. Not thread-safe.
#pragma once

#include <cstdint>

#include "KORIWebPSNode.h"
#include "KORInterface.h"
#include "KORListValKORUnicodeString.h"
#include "KORString.h"
#include "KORUnicodeString.h"

class KORRep;
class KORVizViewer;

// GetRepFromFile: the representation of the document at `path`, with one
//   reference for the caller.
// GetRepFromBuffer: the same for the `size` bytes at `data`.
// SetDocumentType: the type (extension) of the data to come.
// LoadAssemblyFromFile: the product structure of the document at `path`,
//   placed by `matrix` (12 floats: rotation by rows then translation; may be
//   null for none); `root` receives its root node.
// LoadAssemblyFromBuffer: the same for the `size` bytes at `data`.
// GetSupportedTypes: appends the types the component reads to `types`.
// GetDocumentType: the document kind of `type` (1 other, 2 part, 8
//   assembly, 16 drawing, or the component's own values).
// SetViewer: the viewer to work in (not owned; may be null).
#define KORIWebDocType_OPERATIONS(OP)                                                                                \
  OP(HRESULT, GetRepFromFile, (const KORUnicodeString& path, KORRep*& rep), (path, rep))                             \
  OP(HRESULT, GetRepFromBuffer, (const char* data, std::int32_t size, KORRep*& rep), (data, size, rep))              \
  OP(HRESULT, SetDocumentType, (const KORString& type), (type))                                                      \
  OP(HRESULT, LoadAssemblyFromFile, (const KORUnicodeString& path, const float* matrix, KORIWebPSNode_var& root),    \
     (path, matrix, root))                                                                                           \
  OP(HRESULT, LoadAssemblyFromBuffer, (char* data, std::int32_t size, const float* matrix, KORIWebPSNode_var& root), \
     (data, size, matrix, root))                                                                                     \
  OP(HRESULT, GetSupportedTypes, (KORListValKORUnicodeString & types), (types))                                      \
  OP(HRESULT, GetDocumentType, (const KORUnicodeString& type, std::int32_t& kind), (type, kind))                     \
  OP(HRESULT, SetViewer, (KORVizViewer * viewer), (viewer))

KOR_DECLARE_INTERFACE(KORIWebDocType, 0xa2c5b9af7b4ad48bull, 0xe61d20e7cf465173ull, KORIWebDocType_OPERATIONS)
