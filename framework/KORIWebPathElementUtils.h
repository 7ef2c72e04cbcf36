// KORIWebPathElementUtils: selection paths of a viewer's model turned into
// object names and texts, and found again from them by walking the model
// from its root. Answered by every viewer (KORVizViewer). Each operation
// gives S_OK or E_FAIL and writes its out arguments only on success (except
// PathElementToNames, see below). Not thread-safe.
#pragma once

#include "KORInterface.h"
#include "KORListValKORUnicodeString.h"
#include "KORUnicodeString.h"

class KORListPtrKORPathElement;
class KORPathElement;

// NamesToPathElement: a new path (one reference for the caller) from the
//   model root down to the object reached by `names`, root name first.
// PathElementToNames: appends the names of the objects of `path`, top to
//   leaf, to `names` (not emptied first; names appended before a failure
//   stay).
// PathElementListToString: the path list text of the paths of `paths`.
// PathElementToString: the hexadecimal path text of `path`.
// StringToPathElementList: a new list (owned by the caller) of new paths
//   (one reference each, for the caller), one per item of the path list
//   `text`.
// StringToPathElement: the path of the name path `text`.
#define KORIWebPathElementUtils_OPERATIONS(OP)                                                                     \
  OP(HRESULT, NamesToPathElement, (KORListValKORUnicodeString names, KORPathElement * &path), (names, path))       \
  OP(HRESULT, PathElementToNames, (KORPathElement * path, KORListValKORUnicodeString & names), (path, names))      \
  OP(HRESULT, PathElementListToString, (KORListPtrKORPathElement * paths, KORUnicodeString & text), (paths, text)) \
  OP(HRESULT, PathElementToString, (KORPathElement * path, KORUnicodeString & text), (path, text))                 \
  OP(HRESULT, StringToPathElementList, (KORUnicodeString text, KORListPtrKORPathElement * &paths), (text, paths))  \
  OP(HRESULT, StringToPathElement, (KORUnicodeString text, KORPathElement * &path), (text, path))

KOR_DECLARE_INTERFACE(KORIWebPathElementUtils, 0x6b29d0b46496239dull, 0x21c6daf6fc757357ull,
                      KORIWebPathElementUtils_OPERATIONS)
