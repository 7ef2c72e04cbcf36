// KORLightXmlElement: the framework's concrete light XML element. A value
// type for its whole subtree: it owns its children, and copying (the copy
// constructor, copy assignment, `Assign`, `AddChild`) copies the subtree
// deeply. Children keep document order and attributes keep their order.
// Thread-safety as for KORLightXmlElementItf.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "KORLightXmlElementItf.h"

class KOR_EXPORT KORLightXmlElement final : public KORLightXmlElementItf {
 public:
  // An empty element (no name).
  KORLightXmlElement();
  // An element named `name`, without attributes, text or children.
  explicit KORLightXmlElement(const KORUnicodeString& name);
  KORLightXmlElement(const KORLightXmlElement& other);
  // Takes `other`'s subtree without copying; `other` is left empty. Positions
  // on either element become stale.
  KORLightXmlElement(KORLightXmlElement&& other) noexcept;
  KORLightXmlElement& operator=(const KORLightXmlElement& other);
  KORLightXmlElement& operator=(KORLightXmlElement&& other) noexcept;
  ~KORLightXmlElement() override;

  void Assign(const KORLightXmlElementItf& source) override;
  KORLightXmlElementItf* AddChild(const KORLightXmlElementItf& child) override;
  HRESULT RemoveChild(const KORLightXmlElementItf* child) override;
  KORLightXmlPosition GetChildren() const override;
  const KORLightXmlElementItf* GetChild(KORLightXmlPosition& position) const override;
  KORLightXmlElementItf* GetChild(KORLightXmlPosition& position) override;
  KORUnicodeString GetName() const override;
  void SetName(const KORUnicodeString& name) override;
  KORLightXmlPosition GetAttributes() const override;
  KORUnicodeString GetAttributeName(KORLightXmlPosition& position) const override;
  KORUnicodeString GetAttributeValue(const KORUnicodeString& name) const override;
  KORUnicodeString GetAttributeValue(const KORUnicodeString& name, const KORUnicodeString& defaultValue) const override;
  HRESULT SetAttributeValue(const KORUnicodeString& name, const KORUnicodeString& value) override;
  HRESULT RemoveAttribute(const KORUnicodeString& name) override;
  KORUnicodeString GetValue() const override;
  void SetValue(const KORUnicodeString& value) override;
  void Reset() override;

 private:
  friend class KORLightXmlTree;  // the parser's and writer's direct access

  using Attribute = std::pair<KORUnicodeString, KORUnicodeString>;

  // Deep copy of any implementation of the interface.
  void CopyFrom(const KORLightXmlElementItf& source);
  const Attribute* FindAttribute(const KORUnicodeString& name) const;
  void ChildrenChanged();
  void AttributesChanged();

  KORUnicodeString _name;
  KORUnicodeString _value;
  std::vector<Attribute> _attributes;
  std::vector<std::unique_ptr<KORLightXmlElement>> _children;
  // Identify the current state of each list for positions (never 0).
  std::uint64_t _childrenStamp;
  std::uint64_t _attributesStamp;
};
