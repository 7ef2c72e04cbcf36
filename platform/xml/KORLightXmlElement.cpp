/*
 * Implements an XML element that owns its children and keeps its attributes in insertion order. A
 * position is the address of a list, the stamp of its state and an index; a change in a list's
 * membership renews the stamp, so older positions stop matching and a walk in progress ends
 * instead of reading a moved entry. Operations that take another element copy or move its content
 * out first, since it may belong to this element's own tree.
 */
#include "KORLightXmlElement.h"

#include <atomic>

namespace {

// Every state of every list gets a stamp of its own, process-wide, so that a
// position can only match the very list state it was made on, even when an
// element is destroyed and another one is made at the same address.
std::uint64_t NewStamp() {
  static std::atomic<std::uint64_t> last{0};
  // The first stamp is 1, as fetch_add returns the value before the addition. Relaxed order is
  // enough: only uniqueness counts, no other data is published through the counter.
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

KORLightXmlElement::KORLightXmlElement() : _childrenStamp(NewStamp()), _attributesStamp(NewStamp()) {}

KORLightXmlElement::KORLightXmlElement(const KORUnicodeString& name) : KORLightXmlElement() { _name = name; }

// Copies the whole subtree, as the children are held by unique_ptr and cannot be shared.
KORLightXmlElement::KORLightXmlElement(const KORLightXmlElement& other)
    : KORLightXmlElementItf(),
      _name(other._name),
      _value(other._value),
      _attributes(other._attributes),
      _childrenStamp(NewStamp()),
      _attributesStamp(NewStamp()) {
  _children.reserve(other._children.size());
  for (const auto& child : other._children) _children.push_back(std::make_unique<KORLightXmlElement>(*child));
}

KORLightXmlElement::KORLightXmlElement(KORLightXmlElement&& other) noexcept
    : KORLightXmlElementItf(),
      _name(std::move(other._name)),
      _value(std::move(other._value)),
      _attributes(std::move(other._attributes)),
      _children(std::move(other._children)),
      _childrenStamp(NewStamp()),
      _attributesStamp(NewStamp()) {
  // Moving alone would leave the stamps of `other` as they were; Reset renews them and leaves an
  // empty, usable element.
  other.Reset();
}

KORLightXmlElement& KORLightXmlElement::operator=(const KORLightXmlElement& other) {
  Assign(other);
  return *this;
}

KORLightXmlElement& KORLightXmlElement::operator=(KORLightXmlElement&& other) noexcept {
  if (this == &other) return *this;
  // `other` may be one of our descendants: take its content before ours goes.
  KORLightXmlElement taken;
  taken._name = std::move(other._name);
  taken._value = std::move(other._value);
  taken._attributes = std::move(other._attributes);
  taken._children = std::move(other._children);
  // Must come before the assignments below: when `other` is a descendant, replacing _children
  // destroys it, and it may not be touched after that.
  other.Reset();
  _name = std::move(taken._name);
  _value = std::move(taken._value);
  _attributes = std::move(taken._attributes);
  _children = std::move(taken._children);
  ChildrenChanged();
  AttributesChanged();
  return *this;
}

KORLightXmlElement::~KORLightXmlElement() = default;

void KORLightXmlElement::Assign(const KORLightXmlElementItf& source) {
  if (&source == this) return;
  // Copy first: `source` may live inside this element's subtree.
  KORLightXmlElement copy;
  // If this copy throws, the element still has its old content, as nothing was changed yet.
  copy.CopyFrom(source);
  *this = std::move(copy);
}

// An element of this class is copied directly; another implementation is read through the
// interface alone, recursively.
void KORLightXmlElement::CopyFrom(const KORLightXmlElementItf& source) {
  if (const auto* same = dynamic_cast<const KORLightXmlElement*>(&source)) {
    *this = KORLightXmlElement(*same);
    return;
  }
  // Clears before reading, so on this branch `source` must not live below this element. Assign,
  // AddChild and the recursion below meet this by calling on a new element.
  Reset();
  _name = source.GetName();
  _value = source.GetValue();
  KORLightXmlPosition pos = source.GetAttributes();
  while (pos) {
    // Reading the name also moves `pos` on, which is what ends the loop; the value is then looked
    // up by name.
    const KORUnicodeString name = source.GetAttributeName(pos);
    if (!name.IsEmpty()) SetAttributeValue(name, source.GetAttributeValue(name));
  }
  pos = source.GetChildren();
  while (const KORLightXmlElementItf* child = source.GetChild(pos)) {
    auto copy = std::make_unique<KORLightXmlElement>();
    copy->CopyFrom(*child);
    _children.push_back(std::move(copy));
  }
  ChildrenChanged();
}

// Returns the stored copy, not the argument. The pointer survives later additions, because the
// list holds pointers and the elements themselves do not move; it dies when the child is removed.
KORLightXmlElementItf* KORLightXmlElement::AddChild(const KORLightXmlElementItf& child) {
  // Copy before inserting: `child` may be this element or one of its children.
  auto copy = std::make_unique<KORLightXmlElement>();
  copy->CopyFrom(child);
  KORLightXmlElement* added = copy.get();
  _children.push_back(std::move(copy));
  ChildrenChanged();
  return added;
}

// Finds the child by address among the direct children only; a deeper descendant or an equal copy
// gives E_FAIL.
HRESULT KORLightXmlElement::RemoveChild(const KORLightXmlElementItf* child) {
  for (auto it = _children.begin(); it != _children.end(); ++it) {
    if (it->get() == child) {
      // Unlink before destroying, so the list is consistent while the child goes.
      std::unique_ptr<KORLightXmlElement> removed = std::move(*it);
      _children.erase(it);
      ChildrenChanged();
      return S_OK;
    }
  }
  return E_FAIL;
}

KORLightXmlPosition KORLightXmlElement::GetChildren() const {
  // A null position makes a loop on the position end before its first step.
  if (_children.empty()) return nullptr;
  return KORLightXmlPosition(&_children, _childrenStamp, 0);
}

const KORLightXmlElementItf* KORLightXmlElement::GetChild(KORLightXmlPosition& position) const {
  // The stamp is what catches a change made during a walk: if a child is added after the first
  // GetChild, the next call returns null and clears the position.
  if (position.Owner() != &_children || position.Stamp() != _childrenStamp || position.Index() >= _children.size()) {
    position = nullptr;
    return nullptr;
  }
  const std::size_t index = position.Index();
  // Steps on before returning. With two children, index 0 leaves the position at 1, and index 1
  // leaves it null.
  position =
      index + 1 < _children.size() ? KORLightXmlPosition(&_children, _childrenStamp, index + 1) : KORLightXmlPosition();
  return _children[index].get();
}

KORLightXmlElementItf* KORLightXmlElement::GetChild(KORLightXmlPosition& position) {
  // as_const selects the const overload; without it this method would call itself forever. The
  // cast only restores the access the caller already had.
  return const_cast<KORLightXmlElementItf*>(std::as_const(*this).GetChild(position));
}

KORUnicodeString KORLightXmlElement::GetName() const { return _name; }

void KORLightXmlElement::SetName(const KORUnicodeString& name) { _name = name; }

KORLightXmlPosition KORLightXmlElement::GetAttributes() const {
  if (_attributes.empty()) return nullptr;
  return KORLightXmlPosition(&_attributes, _attributesStamp, 0);
}

KORUnicodeString KORLightXmlElement::GetAttributeName(KORLightXmlPosition& position) const {
  // Same checks as in GetChild, against the attribute list and its own stamp, so adding a child
  // does not disturb a walk over attributes.
  if (position.Owner() != &_attributes || position.Stamp() != _attributesStamp ||
      position.Index() >= _attributes.size()) {
    position = nullptr;
    return KORUnicodeString();
  }
  const std::size_t index = position.Index();
  position = index + 1 < _attributes.size() ? KORLightXmlPosition(&_attributes, _attributesStamp, index + 1)
                                            : KORLightXmlPosition();
  return _attributes[index].first;
}

// The pointer leads into the vector, so it holds only until an attribute is added or removed.
const KORLightXmlElement::Attribute* KORLightXmlElement::FindAttribute(const KORUnicodeString& name) const {
  for (const Attribute& attribute : _attributes)
    if (attribute.first == name) return &attribute;
  return nullptr;
}

// A missing attribute and one with an empty value look alike here. The overload with a default
// tells them apart, since it returns the default only when the name is missing.
KORUnicodeString KORLightXmlElement::GetAttributeValue(const KORUnicodeString& name) const {
  const Attribute* attribute = FindAttribute(name);
  return attribute != nullptr ? attribute->second : KORUnicodeString();
}

KORUnicodeString KORLightXmlElement::GetAttributeValue(const KORUnicodeString& name,
                                                       const KORUnicodeString& defaultValue) const {
  const Attribute* attribute = FindAttribute(name);
  return attribute != nullptr ? attribute->second : defaultValue;
}

HRESULT KORLightXmlElement::SetAttributeValue(const KORUnicodeString& name, const KORUnicodeString& value) {
  // An empty name is also what GetAttributeName returns for a position that no longer matches, so
  // it cannot name an attribute.
  if (name.IsEmpty()) return E_FAIL;
  if (const Attribute* found = FindAttribute(name)) {
    // Same membership: positions on the attributes stay valid.
    const_cast<Attribute*>(found)->second = value;
    return S_OK;
  }
  _attributes.emplace_back(name, value);
  AttributesChanged();
  return S_OK;
}

HRESULT KORLightXmlElement::RemoveAttribute(const KORUnicodeString& name) {
  for (auto it = _attributes.begin(); it != _attributes.end(); ++it) {
    if (it->first == name) {
      _attributes.erase(it);
      AttributesChanged();
      return S_OK;
    }
  }
  return E_FAIL;
}

KORUnicodeString KORLightXmlElement::GetValue() const { return _value; }

void KORLightXmlElement::SetValue(const KORUnicodeString& value) { _value = value; }

void KORLightXmlElement::Reset() {
  _name = KORUnicodeString();
  _value = KORUnicodeString();
  _attributes.clear();
  // Move the children out first so that the list is already empty while they
  // are destroyed.
  std::vector<std::unique_ptr<KORLightXmlElement>> children = std::move(_children);
  _children.clear();
  // The old children are destroyed when the local vector goes out of scope, after both stamps are
  // renewed.
  ChildrenChanged();
  AttributesChanged();
}

void KORLightXmlElement::ChildrenChanged() { _childrenStamp = NewStamp(); }

void KORLightXmlElement::AttributesChanged() { _attributesStamp = NewStamp(); }
