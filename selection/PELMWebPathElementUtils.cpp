/*
 * Converts between selection paths, lists of object names and text, as an extension of the viewer.
 * From names to a path, the walk starts at the viewer's root object and Step finds each next
 * object; from a path to names, the objects are asked in turn for their KORIWebName name. The text
 * functions sit on top: they write names through HexName and read text through SplitText. A
 * failure gives E_FAIL and leaves an output path, text or list pointer as it was.
 */
#include "PELMWebPathElementUtils.h"

#include <cstdio>
#include <string>
#include <vector>

#include "KORIWebLetter.h"
#include "KORIWebName.h"
#include "KORIWebPSNode.h"
#include "KORPathElement.h"
#include "KORPtr.h"
#include "KORRawCollPV.h"
#include "KORVizViewer.h"

KOR_IMPLEMENT_CLASS(PELMWebPathElementUtils, KORTypeOfClassCodeExtension, KORBaseUnknown, "KORVizViewer")
KOR_DEFINE_TIE_ENTRY(KORIWebPathElementUtils, PELMWebPathElementUtils, KORTieLinked)

namespace {

// The identifying name of `object`; false when it has none.
bool NameOf(KORBaseUnknown* object, KORUnicodeString& name) {
  KORPtr<KORIWebName> named = KORQuery<KORIWebName>(object);
  return named && SUCCEEDED(named->GetName(name));
}

bool HasName(KORBaseUnknown* object, const KORUnicodeString& expected) {
  KORUnicodeString name;
  // An object without a name matches nothing, not even an empty expected name.
  return NameOf(object, name) && name == expected;
}

// The object below `node` named `name`: the first such child, else the
// node's reference object when it has that name. Null when none, or when the
// node's children cannot be had.
KORPtr<KORBaseUnknown> Step(KORBaseUnknown* node, const KORUnicodeString& name) {
  KORPtr<KORIWebPSNode> structure = KORQuery<KORIWebPSNode>(node);
  if (!structure) return nullptr;
  KORRawCollPV children;
  if (FAILED(structure->GetChildren(children))) return nullptr;
  for (int i = 1; i <= children.Size(); ++i) {
    auto* child = static_cast<KORBaseUnknown*>(children[i]);
    // Share adds a reference for the caller, while the reference object below already arrives with
    // one and is adopted. Among children of the same name, the first wins.
    if (child && HasName(child, name)) return KORPtr<KORBaseUnknown>::Share(child);
  }
  KORBaseUnknown* reference = nullptr;
  if (FAILED(structure->GetReference(reference)) || reference == nullptr) return nullptr;
  // Held, so that a reference of another name is released.
  KORPtr<KORBaseUnknown> held = KORPtr<KORBaseUnknown>::Adopt(reference);
  if (!HasName(held.Get(), name)) return nullptr;
  return held;
}

}  // namespace

KORVizViewer* PELMWebPathElementUtils::GetViewer() const { return dynamic_cast<KORVizViewer*>(GetImpl(0)); }

HRESULT PELMWebPathElementUtils::NamesToPathElement(KORListValKORUnicodeString names, KORPathElement*& path) {
  KORVizViewer* viewer = GetViewer();
  if (viewer == nullptr || names.Size() == 0) return E_FAIL;
  KORPtr<KORIWebLetter> letter = KORQuery<KORIWebLetter>(viewer);
  if (!letter) return E_FAIL;
  KORBaseUnknown* root = nullptr;
  if (FAILED(letter->GetRootObject(root)) || root == nullptr) return E_FAIL;
  KORPtr<KORBaseUnknown> current = KORPtr<KORBaseUnknown>::Adopt(root);
  // The first name must be the root's own: {"Root", "A", "B"} checks Root, looks for A below it,
  // then for B below A.
  if (!HasName(current.Get(), names[1])) return E_FAIL;
  KORPtr<KORPathElement> result = KORPtr<KORPathElement>::Adopt(new KORPathElement());
  result->AddChildElement(current.Get());
  for (int i = 2; i <= names.Size(); ++i) {
    current = Step(current.Get(), names[i]);
    if (!current) return E_FAIL;
    result->AddChildElement(current.Get());
  }
  // Hands the path's reference to the caller; on the early returns above, `result` gives up the
  // unfinished path instead.
  result.Detach(&path);
  return S_OK;
}

HRESULT PELMWebPathElementUtils::PathElementToNames(KORPathElement* path, KORListValKORUnicodeString& names) {
  if (path == nullptr) return E_FAIL;
  path->InitToTopElement();
  while (KORBaseUnknown* object = path->NextChildElement()) {
    KORUnicodeString name;
    if (!NameOf(object, name)) return E_FAIL;
    // Names are appended without clearing the list first, and a failure midway leaves those
    // already found in it.
    names.Append(name);
  }
  return S_OK;
}

KORUnicodeString PELMWebPathElementUtils::HexName(const KORUnicodeString& name) {
  std::string hex;
  hex.reserve(name.Units().size() * 2);
  for (char16_t unit : name.Units()) {
    char digits[8];
    // Two is the minimum width, not a fixed one: "A" gives "41", while the unit 0x20ac gives
    // "20ac". A unit has at most four digits, so `digits` has room for them and the terminator.
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(unit));
    hex += digits;
  }
  return KORUnicodeString(hex.c_str(), static_cast<int>(hex.size()));
}

HRESULT PELMWebPathElementUtils::PathElementToString(KORPathElement* path, KORUnicodeString& text) {
  KORListValKORUnicodeString names;
  if (FAILED(PathElementToNames(path, names))) return E_FAIL;
  KORUnicodeString result;
  for (int i = 1; i <= names.Size(); ++i) {
    if (i > 1) result += ",";
    result += HexName(names[i]);
  }
  text = result;
  return S_OK;
}

HRESULT PELMWebPathElementUtils::PathElementListToString(KORListPtrKORPathElement* paths, KORUnicodeString& text) {
  if (paths == nullptr) return E_FAIL;
  KORUnicodeString result;
  for (int i = 1; i <= paths->Size(); ++i) {
    KORUnicodeString item;
    if (FAILED(PathElementToString((*paths)[i], item))) return E_FAIL;
    // Doubling comes before the ";!" separators are added, as those must stay single. Two paths
    // with the single names "A" and "B" give "41;!42".
    item.ReplaceAll(";", ";;");
    if (i > 1) result += ";!";
    result += item;
  }
  text = result;
  return S_OK;
}

HRESULT PELMWebPathElementUtils::StringToPathElement(KORUnicodeString text, KORPathElement*& path) {
  KORListValKORUnicodeString names;
  // Empty text gives no names, which NamesToPathElement answers with E_FAIL.
  SplitText(text, u',', names);
  return NamesToPathElement(names, path);
}

HRESULT PELMWebPathElementUtils::StringToPathElementList(KORUnicodeString text, KORListPtrKORPathElement*& paths) {
  KORListValKORUnicodeString items;
  // Empty text gives no items, so the outcome is an empty list and S_OK.
  SplitText(text, u';', items);
  std::vector<KORPtr<KORPathElement>> found;
  found.reserve(static_cast<std::size_t>(items.Size()));
  for (int i = 1; i <= items.Size(); ++i) {
    KORPathElement* path = nullptr;
    if (FAILED(StringToPathElement(items[i], path))) return E_FAIL;  // the paths found so far go with `found`
    found.push_back(KORPtr<KORPathElement>::Adopt(path));
  }
  auto* list = new KORListPtrKORPathElement();
  // Reached once all items are resolved, so a partial list is not handed out. Detach moves each
  // reference into the list: the caller then owns the list and one reference per entry.
  for (KORPtr<KORPathElement>& path : found) list->Append(path.Detach());
  paths = list;
  return S_OK;
}

void PELMWebPathElementUtils::SplitText(const KORUnicodeString& text, char16_t separator,
                                        KORListValKORUnicodeString& items) {
  items.RemoveAll();
  const std::u16string& units = text.Units();
  if (units.empty()) return;
  const std::u16string doubled{separator, separator};
  const std::u16string split{separator, u'!'};
  const std::size_t npos = std::u16string::npos;
  // The next occurrences of both tokens, searched again only once the
  // position has passed them, so that the whole split is linear.
  std::size_t nextDoubled = units.find(doubled);
  std::size_t nextSplit = units.find(split);
  std::u16string item;
  std::size_t position = 0;
  bool lastWasDoubled = false;
  while (true) {
    if (nextDoubled != npos && nextDoubled < position) nextDoubled = units.find(doubled, position);
    if (nextSplit != npos && nextSplit < position) nextSplit = units.find(split, position);
    // The earlier token wins. In ";;!" the doubled separator at 0 beats the split at 1, so the
    // text reads as ";!" and is not cut.
    if (nextDoubled != npos && (nextSplit == npos || nextSplit >= nextDoubled)) {
      item.append(units, position, nextDoubled - position);
      item += separator;
      position = nextDoubled + 2;
      lastWasDoubled = true;
    } else if (nextSplit != npos) {
      // With ";" as separator, "a;;b;!c" first collects "a;" from the pair, completes "a;b" here,
      // and leaves "c" to the last branch.
      item.append(units, position, nextSplit - position);
      items.Append(KORUnicodeString::FromUTF16(item));
      item.clear();
      position = nextSplit + 2;
      lastWasDoubled = false;
    } else {
      item.append(units, position, npos);
      items.Append(KORUnicodeString::FromUTF16(item));
      return;
    }
    if (position >= units.size()) {
      // Text that ends in a split adds no empty last item: "a;!" gives just "a". After a doubled
      // separator the pending item still has to be stored: "a;;" gives "a;".
      if (lastWasDoubled) items.Append(KORUnicodeString::FromUTF16(item));
      return;
    }
  }
}
