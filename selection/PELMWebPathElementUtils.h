// PELMWebPathElementUtils: selection paths of a viewer's model turned into
// object names and texts, and found again from them by walking the model
// from its root (the root object of the viewer's KORIWebLetter) and matching
// names (KORIWebName::GetName; children and reference objects through
// KORIWebPSNode). A code extension of the viewers (KORVizViewer), reached by
// querying a viewer for KORIWebPathElementUtils (linked adapter); it keeps
// no state between calls.
//
// Text forms:
//   name path         names from root to leaf joined by ",!"; a "," inside a
//                     name is written ",," (read by StringToPathElement)
//   path list         path texts joined by ";!"; a ";" inside a path text is
//                     written ";;" (written with hexadecimal paths by
//                     PathElementListToString; each item read as a name path
//                     by StringToPathElementList)
//   hexadecimal path  names from root to leaf joined by ","; each name as its
//                     UTF-16 code units, each printed with "%02x" (written by
//                     PathElementToString; nothing reads it)
// Every operation gives S_OK or E_FAIL and writes its out arguments only on
// success (PathElementToNames keeps the names found before a failure). Not
// thread-safe.
#pragma once

#include "KORExtension.h"
#include "KORIWebPathElementUtils.h"
#include "KORInterface.h"
#include "KORListPtrKORPathElement.h"
#include "KORListValKORUnicodeString.h"
#include "KORTypes.h"
#include "KORUnicodeString.h"

class KORPathElement;
class KORVizViewer;

class PELMWEB_EXPORT PELMWebPathElementUtils : public KORExtension {
  KOR_DECLARE_CLASS(PELMWebPathElementUtils)
 public:
  PELMWebPathElementUtils() = default;

  // --- KORIWebPathElementUtils ---------------------------------------------
  // A new path (one reference for the caller) from the model root down to the
  // object that `names` reach, the root's name first: at each step the first
  // child of that name, else the node's reference object when it has that
  // name. Fails for an empty list, a viewer without model, a name that
  // matches nothing, or a node whose children cannot be had.
  HRESULT NamesToPathElement(KORListValKORUnicodeString names, KORPathElement*& path);
  HRESULT PathElementToNames(KORPathElement* path, KORListValKORUnicodeString& names);
  HRESULT PathElementListToString(KORListPtrKORPathElement* paths, KORUnicodeString& text);
  HRESULT PathElementToString(KORPathElement* path, KORUnicodeString& text);
  // A new list (the caller deletes it) of new paths (one reference each, for
  // the caller). On failure no path stays referenced.
  HRESULT StringToPathElementList(KORUnicodeString text, KORListPtrKORPathElement*& paths);
  HRESULT StringToPathElement(KORUnicodeString text, KORPathElement*& path);

  // Splits `text` at the separator `separator` followed by "!", a doubled
  // separator standing for one separator inside an item; `items` is emptied
  // first. An empty text gives no item, and a separator at the very end adds
  // no empty item. Linear in the text's length.
  static void SplitText(const KORUnicodeString& text, char16_t separator, KORListValKORUnicodeString& items);
  // The hexadecimal form of one name: each UTF-16 unit as "%02x".
  static KORUnicodeString HexName(const KORUnicodeString& name);

  // The viewer this extension extends (borrowed), null when free-standing.
  KORVizViewer* GetViewer() const;

 protected:
  ~PELMWebPathElementUtils() override = default;
};

KOR_DECLARE_TIE_ENTRY(KORIWebPathElementUtils, PELMWebPathElementUtils)
