// KORLightXmlTree: the parser's and the writer's direct access to the fields
// of KORLightXmlElement, so that large texts and wide trees are built and
// written without copies through the virtual interface. Internal to the
// platform's XML component.
#pragma once

#include <memory>
#include <vector>

#include "KORLightXmlElement.h"

class KORLightXmlTree {
 public:
  using Attribute = KORLightXmlElement::Attribute;
  using Children = std::vector<std::unique_ptr<KORLightXmlElement>>;

  static const KORUnicodeString& Name(const KORLightXmlElement& e) { return e._name; }
  static const KORUnicodeString& Value(const KORLightXmlElement& e) { return e._value; }
  static const std::vector<Attribute>& Attributes(const KORLightXmlElement& e) { return e._attributes; }
  static const Children& ChildrenOf(const KORLightXmlElement& e) { return e._children; }

  static void SetName(KORLightXmlElement& e, KORUnicodeString&& name) { e._name = std::move(name); }
  static void SetValue(KORLightXmlElement& e, KORUnicodeString&& value) { e._value = std::move(value); }
  // Appends without checking for an attribute of the same name.
  static void AppendAttribute(KORLightXmlElement& e, KORUnicodeString&& name, KORUnicodeString&& value) {
    e._attributes.emplace_back(std::move(name), std::move(value));
    e.AttributesChanged();
  }
  // Appends a new empty child and gives it.
  static KORLightXmlElement& AppendChild(KORLightXmlElement& e) {
    e._children.push_back(std::make_unique<KORLightXmlElement>());
    e.ChildrenChanged();
    return *e._children.back();
  }
};
