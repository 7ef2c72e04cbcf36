#include "PELMWebXMLSearch.h"

#include <cstdarg>
#include <cstdint>
#include <unordered_map>
#include <utility>

namespace {

enum class Keyword { kTagIs, kHasAttr, kAttrIs, kChildren, kAll, kOther };

Keyword KeywordOf(const KORUnicodeString& token) {
  if (token == "TagIs") return Keyword::kTagIs;
  if (token == "HasAttr") return Keyword::kHasAttr;
  if (token == "AttrIs") return Keyword::kAttrIs;
  if (token == "Children") return Keyword::kChildren;
  if (token == "All") return Keyword::kAll;
  return Keyword::kOther;
}

// What the walk learnt about an element.
constexpr std::uint8_t kMatched = 1;  // a result
constexpr std::uint8_t kOnPath = 2;   // a result, or an ancestor of one

// One run of a pattern: walks the tree depth first and collects the matched
// elements of the tree, in order. The walk keeps its own stack, so that a
// deep tree does not exhaust the thread's.
class Walk {
 public:
  explicit Walk(const KORListValKORUnicodeString& pattern) : _pattern(pattern) {
    _keywords.reserve(static_cast<std::size_t>(pattern.Size()));
    for (int k = 1; k <= pattern.Size(); ++k) _keywords.push_back(KeywordOf(pattern[k]));
  }

  void Run(const KORLightXmlElementItf& root) {
    Visit(&root, 1);
    while (!_frames.empty()) {
      Frame& top = _frames.back();
      const KORLightXmlElementItf* child = top.parent->GetChild(top.position);
      if (child == nullptr) {
        _frames.pop_back();
        continue;
      }
      const int token = top.token;  // Visit may push, which moves the frames
      Visit(child, token);
    }
  }

  const std::vector<const KORLightXmlElementItf*>& Matches() const { return _matches; }

  std::uint8_t FlagsOf(const KORLightXmlElementItf* element) const {
    const auto found = _flags.find(element);
    return found == _flags.end() ? 0 : found->second;
  }

 private:
  // The children of `parent` still to go on with at token `token`.
  struct Frame {
    const KORLightXmlElementItf* parent;
    KORLightXmlPosition position;
    int token;
  };

  // The matching step on `element` at token `k` (from 1). Filters go on in
  // the loop; moves to children leave a frame for Run.
  void Visit(const KORLightXmlElementItf* element, int k) {
    const int count = _pattern.Size();
    for (;;) {
      if (k > count) return Record(element);
      switch (_keywords[static_cast<std::size_t>(k - 1)]) {
        case Keyword::kTagIs:
          if (k + 1 > count || element->GetName() != _pattern[k + 1]) return;
          k += 2;
          break;
        case Keyword::kHasAttr:
          if (k + 1 > count || element->GetAttributeValue(_pattern[k + 1], "$") == "$") return;
          k += 2;
          break;
        case Keyword::kAttrIs:
          if (k + 2 > count || element->GetAttributeValue(_pattern[k + 1]) != _pattern[k + 2]) return;
          k += 3;
          break;
        case Keyword::kChildren:
          PushChildren(element, k + 1);
          return;
        case Keyword::kAll:
          // The element itself first: what it pushes now lies above the
          // frame of its children, so it is walked before them.
          PushChildren(element, k);
          k += 1;
          break;
        case Keyword::kOther:
          return;
      }
    }
  }

  void PushChildren(const KORLightXmlElementItf* element, int token) {
    const KORLightXmlPosition first = element->GetChildren();
    if (first) _frames.push_back(Frame{element, first, token});
  }

  // Appends `element` and marks it and its ancestors, which are the parents
  // of the frames (the frames of one parent lie next to each other). Marking
  // stops at the first ancestor already marked, so that every element is
  // marked once whatever the number of results.
  void Record(const KORLightXmlElementItf* element) {
    _matches.push_back(element);
    std::uint8_t& flags = _flags[element];
    flags |= kMatched;
    if (flags & kOnPath) return;
    flags |= kOnPath;
    const KORLightXmlElementItf* previous = element;
    for (auto frame = _frames.rbegin(); frame != _frames.rend(); ++frame) {
      if (frame->parent == previous) continue;
      previous = frame->parent;
      std::uint8_t& ancestor = _flags[previous];
      if (ancestor & kOnPath) break;
      ancestor |= kOnPath;
    }
  }

  const KORListValKORUnicodeString& _pattern;
  std::vector<Keyword> _keywords;
  std::vector<Frame> _frames;
  std::vector<const KORLightXmlElementItf*> _matches;
  std::unordered_map<const KORLightXmlElementItf*, std::uint8_t> _flags;
};

using CopyMap = std::unordered_map<const KORLightXmlElementItf*, KORLightXmlElementItf*>;

// Maps each matched element of the subtree of `original` to its place in
// `copy`, a deep copy of that subtree, going down only where results lie.
void MapCopy(const Walk& walk, const KORLightXmlElementItf* original, KORLightXmlElementItf* copy, CopyMap& map) {
  std::vector<std::pair<const KORLightXmlElementItf*, KORLightXmlElementItf*>> pending{{original, copy}};
  map[original] = copy;
  while (!pending.empty()) {
    const auto [from, to] = pending.back();
    pending.pop_back();
    KORLightXmlPosition fromPosition = from->GetChildren();
    KORLightXmlPosition toPosition = to->GetChildren();
    while (const KORLightXmlElementItf* child = from->GetChild(fromPosition)) {
      KORLightXmlElementItf* childCopy = to->GetChild(toPosition);
      const std::uint8_t flags = walk.FlagsOf(child);
      if (childCopy == nullptr) return;  // cannot happen: the copy has the same children
      if (flags & kMatched) map[child] = childCopy;
      if (flags & kOnPath) pending.emplace_back(child, childCopy);
    }
  }
}

}  // namespace

PELMWebXMLSearch::PELMWebXMLSearch() = default;

PELMWebXMLSearch::~PELMWebXMLSearch() {
  _pattern.RemoveAll();
  ForgetResults();
}

void PELMWebXMLSearch::ForgetResults() {
  _results.RemoveAll();
  _copies.clear();
}

void PELMWebXMLSearch::Set(const char* first, ...) {
  ForgetResults();
  _pattern.RemoveAll();
  if (first == nullptr) return;
  _pattern.Append(KORUnicodeString(first));
  va_list tokens;
  va_start(tokens, first);
  while (const char* token = va_arg(tokens, const char*)) _pattern.Append(KORUnicodeString(token));
  va_end(tokens);
}

void* PELMWebXMLSearch::Start(const KORLightXmlElementItf& root) {
  ForgetResults();
  Walk walk(_pattern);
  walk.Run(root);
  if (walk.Matches().empty()) return nullptr;

  // Each outermost matched element is copied once; the results inside it
  // point into that copy.
  CopyMap copyOf;
  std::vector<const KORLightXmlElementItf*> pending{&root};
  while (!pending.empty()) {
    const KORLightXmlElementItf* element = pending.back();
    pending.pop_back();
    if (walk.FlagsOf(element) & kMatched) {
      auto copy = std::make_unique<KORLightXmlElement>();
      copy->Assign(*element);
      MapCopy(walk, element, copy.get(), copyOf);
      _copies.push_back(std::move(copy));
      continue;
    }
    KORLightXmlPosition position = element->GetChildren();
    while (const KORLightXmlElementItf* child = element->GetChild(position))
      if (walk.FlagsOf(child) & kOnPath) pending.push_back(child);
  }
  for (const KORLightXmlElementItf* match : walk.Matches()) _results.Append(copyOf.at(match));
  return reinterpret_cast<void*>(std::uintptr_t{1});
}

HRESULT PELMWebXMLSearch::Next(void*& position, KORLightXmlElementItf& element) const {
  const auto index = reinterpret_cast<std::uintptr_t>(position);
  if (index == 0 || index > static_cast<std::uintptr_t>(_results.Size())) return E_FAIL;
  const int at = static_cast<int>(index);
  element.Assign(*static_cast<const KORLightXmlElementItf*>(_results[at]));
  position = at == _results.Size() ? nullptr : reinterpret_cast<void*>(index + 1);
  return S_OK;
}

HRESULT PELMWebXMLSearch::Search(const KORLightXmlElementItf& root, KORLightXmlElementItf& element) {
  void* position = Start(root);
  return Next(position, element);
}

HRESULT PELMWebXMLSearch::Search(const KORLightXmlElementItf& root, const KORUnicodeString& tag,
                                 KORLightXmlElementItf& element) {
  KORLightXmlPosition position = root.GetChildren();
  while (const KORLightXmlElementItf* child = root.GetChild(position)) {
    if (child->GetName() == tag) {
      element.Assign(*child);
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT PELMWebXMLSearch::Search(const KORLightXmlElementItf& root, const KORUnicodeString& tag,
                                 const KORUnicodeString& attributeName, const KORUnicodeString& attributeValue,
                                 KORLightXmlElementItf& element) {
  KORLightXmlPosition position = root.GetChildren();
  while (const KORLightXmlElementItf* child = root.GetChild(position)) {
    if (child->GetName() == tag && child->GetAttributeValue(attributeName) == attributeValue) {
      element.Assign(*child);
      return S_OK;
    }
  }
  return E_FAIL;
}
