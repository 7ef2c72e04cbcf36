// KORLightXmlElementItf: one element of a light XML tree (its name, its
// attributes in order, its text and its child elements in document order),
// as every module of the viewer reads and builds XML. A plain abstract class,
// not a component: elements are owned by value, never reference counted.
//
// Walking. `GetChildren` and `GetAttributes` give a `KORLightXmlPosition` on
// the first child or attribute (the null position when there is none);
// `GetChild` and `GetAttributeName` give the item at a position and move the
// position on, to null after the last one:
//
//   KORLightXmlPosition pos = element.GetChildren();
//   while (const KORLightXmlElementItf* child = element.GetChild(pos)) { ... }
//
// A position belongs to one list of one element. It stays valid while that
// list keeps its members (changing an attribute's value or a child's own
// content keeps it valid); once the list gains or loses a member, or the
// element is assigned, reset, moved or destroyed, the position is stale and
// reads give null (and make the position null). A position is never
// dereferenced before it is checked, so a stale or foreign position can never
// read freed memory.
//
// Text. `GetValue` is the element's character data: the concatenation, in
// document order, of its text and CDATA sections. In an element that holds
// both text and child elements ("mixed content"), the text is kept as one
// value before the children; where the pieces stood between the children is
// not kept.
//
// Not thread-safe: an element and its subtree may be read from several
// threads only while nobody changes them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "KORTypes.h"
#include "KORUnicodeString.h"

// An opaque place in the child list or the attribute list of one element.
// A small value: copy it freely. Default-constructed, or made from nullptr, it
// is the null position.
class KORLightXmlPosition {
 public:
  constexpr KORLightXmlPosition() = default;
  constexpr KORLightXmlPosition(std::nullptr_t) {}  // NOLINT: implicit, so that `pos = nullptr` reads naturally
  // For implementations of KORLightXmlElementItf only: the item `index` of the
  // list identified by `owner` in its state `stamp`. A zero stamp gives the
  // null position.
  constexpr KORLightXmlPosition(const void* owner, std::uint64_t stamp, std::size_t index)
      : _owner(stamp != 0 ? owner : nullptr), _stamp(stamp), _index(stamp != 0 ? index : 0) {}

  constexpr bool IsNull() const { return _stamp == 0; }
  constexpr explicit operator bool() const { return _stamp != 0; }
  friend constexpr bool operator==(const KORLightXmlPosition& p, std::nullptr_t) { return p.IsNull(); }

  constexpr const void* Owner() const { return _owner; }
  constexpr std::uint64_t Stamp() const { return _stamp; }
  constexpr std::size_t Index() const { return _index; }

 private:
  const void* _owner = nullptr;
  std::uint64_t _stamp = 0;
  std::size_t _index = 0;
};

class KOR_EXPORT KORLightXmlElementItf {
 public:
  virtual ~KORLightXmlElementItf();

  // Replaces the whole content of this element (name, attributes, text,
  // children) with a deep copy of `source`'s. `source` may be this element or
  // one of its descendants.
  virtual void Assign(const KORLightXmlElementItf& source) = 0;

  // Appends a deep copy of `child` (which may be this element itself) after
  // the last child. Gives the copy, owned by this element, valid until it is
  // removed or this element is assigned, reset or destroyed; later changes of
  // `child` do not reach the copy.
  virtual KORLightXmlElementItf* AddChild(const KORLightXmlElementItf& child) = 0;
  // Removes and destroys the direct child that is the object `child` (as
  // given by AddChild or GetChild). S_OK; E_FAIL when `child` is not a direct
  // child of this element (nothing changes).
  virtual HRESULT RemoveChild(const KORLightXmlElementItf* child) = 0;
  // The position of the first child; null when there are no children.
  virtual KORLightXmlPosition GetChildren() const = 0;
  // The child at `position`, and `position` moved to the next child (null
  // after the last). Null, with `position` made null, for a null, stale or
  // foreign position. The child is owned by this element.
  virtual const KORLightXmlElementItf* GetChild(KORLightXmlPosition& position) const = 0;
  virtual KORLightXmlElementItf* GetChild(KORLightXmlPosition& position) = 0;

  // The element's tag; empty for a fresh or reset element.
  virtual KORUnicodeString GetName() const = 0;
  virtual void SetName(const KORUnicodeString& name) = 0;

  // The position of the first attribute, in the order in which the
  // attributes were read or first set; null when there are none.
  virtual KORLightXmlPosition GetAttributes() const = 0;
  // The name of the attribute at `position`, and `position` moved to the next
  // attribute (null after the last). The empty string, with `position` made
  // null, for a null, stale or foreign position (an attribute name is never
  // empty).
  virtual KORUnicodeString GetAttributeName(KORLightXmlPosition& position) const = 0;
  // The value of the attribute `name` (exact, case-sensitive); the empty
  // string when the element has no such attribute.
  virtual KORUnicodeString GetAttributeValue(const KORUnicodeString& name) const = 0;
  // As above, but `defaultValue` when the element has no such attribute (an
  // attribute that is present with an empty value gives the empty string).
  virtual KORUnicodeString GetAttributeValue(const KORUnicodeString& name,
                                             const KORUnicodeString& defaultValue) const = 0;
  // Sets the attribute `name` to `value`: an existing attribute keeps its
  // place, a new one goes after the others. E_FAIL for an empty name.
  virtual HRESULT SetAttributeValue(const KORUnicodeString& name, const KORUnicodeString& value) = 0;
  // Removes the attribute `name`. S_OK; E_FAIL when there is none.
  virtual HRESULT RemoveAttribute(const KORUnicodeString& name) = 0;

  // The element's text (see the header comment); empty when it has none.
  virtual KORUnicodeString GetValue() const = 0;
  virtual void SetValue(const KORUnicodeString& value) = 0;

  // Makes the element empty: no name, no attributes, no text, no children.
  virtual void Reset() = 0;

 protected:
  KORLightXmlElementItf() = default;
  KORLightXmlElementItf(const KORLightXmlElementItf&) = default;
  KORLightXmlElementItf& operator=(const KORLightXmlElementItf&) = default;
};
