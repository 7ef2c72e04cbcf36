// KORIWebLetter: what a viewer offers about the document it shows: the root
// object of its model, its command manager, and the loading of a model into
// it. Answered by every viewer (KORVizViewer). Not thread-safe.
#pragma once

#include "KORInterface.h"
#include "KORUnicodeString.h"

class PELMWebCmdManager;

// GetRootObject: the root object of the viewer's model, with one reference
//   for the caller; E_FAIL and null when the viewer shows no model.
// GetCmdManager: the viewer's command manager, borrowed (not reference
//   counted); E_FAIL and null when the viewer has none.
// LoadDocument: loads the model at `address` (a web address, a UID, a file
//   path or a stream address) placed by `placement` (the text of a placement
//   matrix, may be empty) with the access key `key`. The bytes behind a
//   stream address are read during the call only.
#define KORIWebLetter_OPERATIONS(OP)                                                             \
  OP(HRESULT, GetRootObject, (KORBaseUnknown * &root), (root))                                   \
  OP(HRESULT, GetCmdManager, (PELMWebCmdManager * &manager), (manager))                          \
  OP(HRESULT, LoadDocument,                                                                      \
     (const KORUnicodeString& address, const KORUnicodeString& placement, KORUnicodeString key), \
     (address, placement, key))

KOR_DECLARE_INTERFACE(KORIWebLetter, 0x17e8205289893699ull, 0xc5c243080d23b1ddull, KORIWebLetter_OPERATIONS)
