// PELMWebXMLSearch: finds elements in a light XML tree with a small pattern
// language. A pattern is a list of tokens; for the current element E:
//   "TagIs" TAG          go on with E when its tag is TAG
//   "HasAttr" NAME       go on with E when it has the attribute NAME (read
//                        with the default "$": a value of exactly "$" counts
//                        as absent)
//   "AttrIs" NAME VALUE  go on with E when its attribute NAME is VALUE (an
//                        absent attribute reads as the empty string)
//   "Children"           go on with each direct child of E, in order
//   "All"                go on with E, then with every descendant of E,
//                        depth first, each element before its children
// An element that reaches the end of the pattern is a result; any other
// token, or a keyword without its operands, ends its branch without one.
// Results come in the order of the depth-first walk and are not merged (an
// element may be a result several times). Keywords and operands compare
// exactly, case-sensitively.
//
//   PELMWebXMLSearch search;
//   search.Set("All", "TagIs", "Part", nullptr);
//   void* position = search.Start(root);
//   KORLightXmlElement part;
//   while (SUCCEEDED(search.Next(position, part))) { ... }
//
// The results are copies made by Start: they stay valid whatever happens to
// the searched tree afterwards. Start takes time linear in the number of
// elements it visits plus the size of the results' subtrees (each element is
// copied once, however many results hold it).
//
// Not thread-safe: one search object per thread. The static Search
// operations keep no state and may run anywhere at once.
#pragma once

#include <memory>
#include <vector>

#include "KORLightXmlElement.h"
#include "KORLightXmlElementItf.h"
#include "KORListValKORUnicodeString.h"
#include "KORRawCollPV.h"
#include "KORTypes.h"
#include "KORUnicodeString.h"

class PELMWEB_EXPORT PELMWebXMLSearch {
 public:
  PELMWebXMLSearch();
  PELMWebXMLSearch(const PELMWebXMLSearch&) = delete;
  PELMWebXMLSearch& operator=(const PELMWebXMLSearch&) = delete;
  virtual ~PELMWebXMLSearch();

  // Replaces the pattern with the tokens `first`, then each further argument
  // up to a null pointer (UTF-8 texts), and forgets the results. A null
  // `first` gives the empty pattern: Set(nullptr, nullptr), since the
  // compiler checks that a null pointer ends the further arguments.
  // REQUIRES: the list is ended by a null pointer.
  void Set(const char* first, ...) __attribute__((sentinel));

  // Forgets the earlier results and runs the pattern from `root` (an empty
  // pattern gives `root` itself). Gives the position of the first result for
  // Next, or null when there is none.
  void* Start(const KORLightXmlElementItf& root);

  // Assigns the result at `position` to `element` and moves `position` on
  // (to null after the last result). S_OK; E_FAIL, changing nothing, when
  // `position` is null or past the last result.
  HRESULT Next(void*& position, KORLightXmlElementItf& element) const;

  // Start from `root`, then the first result assigned to `element`. S_OK;
  // E_FAIL, with `element` unchanged, when there is no result.
  HRESULT Search(const KORLightXmlElementItf& root, KORLightXmlElementItf& element);

  // The first direct child of `root` whose tag is `tag`, assigned to
  // `element`. S_OK; E_FAIL, with `element` unchanged, when there is none.
  static HRESULT Search(const KORLightXmlElementItf& root, const KORUnicodeString& tag, KORLightXmlElementItf& element);
  // As above, for the first direct child whose tag is `tag` and whose
  // attribute `attributeName` is exactly `attributeValue` (an absent
  // attribute reads as the empty string).
  static HRESULT Search(const KORLightXmlElementItf& root, const KORUnicodeString& tag,
                        const KORUnicodeString& attributeName, const KORUnicodeString& attributeValue,
                        KORLightXmlElementItf& element);

 private:
  void ForgetResults();

  KORListValKORUnicodeString _pattern;
  // The results in order, each pointing into one of `_copies` (several
  // results may point at one element).
  KORRawCollPV _results;
  // Copies of the outermost matched elements; they hold every result.
  std::vector<std::unique_ptr<KORLightXmlElement>> _copies;
};
