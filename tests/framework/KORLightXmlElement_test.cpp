/*
 * Pins the behaviour of an XML element tree that callers walk through position objects. Two
 * helpers turn such a walk into a list of names, and the tests compare those lists after edits. A
 * walk starts with GetChildren or GetAttributes; GetChild or GetAttributeName then returns an item
 * and moves the position on, until it becomes null. Changing a list makes positions taken earlier
 * unusable, which the tests check along with deep copying and removal by identity.
 */
#include "KORLightXmlElement.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> ChildNames(const KORLightXmlElementItf& element) {
  std::vector<std::string> names;
  KORLightXmlPosition pos = element.GetChildren();
  while (const KORLightXmlElementItf* child = element.GetChild(pos)) names.push_back(child->GetName().ToUTF8());
  return names;
}

// Tests the position rather than the returned name, because GetAttributeName answers a null
// position with an empty string and has no null result. The loop therefore relies on the call
// moving pos forward and making it null after the last attribute.
std::vector<std::string> AttributeNames(const KORLightXmlElementItf& element) {
  std::vector<std::string> names;
  KORLightXmlPosition pos = element.GetAttributes();
  while (pos) names.push_back(element.GetAttributeName(pos).ToUTF8());
  return names;
}

}  // namespace

TEST(KORLightXmlElement, AttributesKeepOrderAndAbsentOnesReadAsEmptyOrDefault) {
  KORLightXmlElement e("Part");
  EXPECT_EQ(e.SetAttributeValue("id", "7"), S_OK);
  EXPECT_EQ(e.SetAttributeValue("name", "bolt"), S_OK);
  EXPECT_EQ(e.SetAttributeValue("empty", ""), S_OK);
  EXPECT_EQ(e.SetAttributeValue("id", "8"), S_OK);  // replaced in place
  EXPECT_EQ(e.SetAttributeValue("", "x"), E_FAIL);
  EXPECT_EQ(AttributeNames(e), (std::vector<std::string>{"id", "name", "empty"}));
  EXPECT_EQ(e.GetAttributeValue("id"), "8");
  EXPECT_EQ(e.GetAttributeValue("ID"), "");  // case-sensitive
  EXPECT_EQ(e.GetAttributeValue("missing"), "");
  EXPECT_EQ(e.GetAttributeValue("missing", "$"), "$");
  // An attribute that is present with an empty value wins over the default; the default stands in
  // for a missing attribute.
  EXPECT_EQ(e.GetAttributeValue("empty", "$"), "");
  EXPECT_EQ(e.RemoveAttribute("name"), S_OK);
  EXPECT_EQ(e.RemoveAttribute("name"), E_FAIL);
  EXPECT_EQ(AttributeNames(e), (std::vector<std::string>{"id", "empty"}));
}

TEST(KORLightXmlElement, ChildrenWalkThroughConstReferenceInOrder) {
  KORLightXmlElement root("Model");
  for (const char* name : {"a", "b", "c"}) root.AddChild(KORLightXmlElement(name));
  const KORLightXmlElementItf& view = root;
  EXPECT_EQ(ChildNames(view), (std::vector<std::string>{"a", "b", "c"}));

  KORLightXmlPosition pos = view.GetChildren();
  ASSERT_TRUE(pos);
  view.GetChild(pos);
  view.GetChild(pos);
  ASSERT_NE(view.GetChild(pos), nullptr);
  EXPECT_TRUE(pos == nullptr);  // after the last child
  EXPECT_EQ(view.GetChild(pos), nullptr);
  EXPECT_EQ(view.GetChild(pos), nullptr);

  KORLightXmlElement leaf("leaf");
  EXPECT_TRUE(leaf.GetChildren() == nullptr);
  EXPECT_TRUE(leaf.GetAttributes() == nullptr);
  KORLightXmlPosition null;
  EXPECT_EQ(leaf.GetChild(null), nullptr);
  EXPECT_EQ(leaf.GetAttributeName(null), "");
}

TEST(KORLightXmlElement, StaleAndForeignPositionsGiveNull) {
  KORLightXmlElement root("r");
  root.AddChild(KORLightXmlElement("a"));
  root.AddChild(KORLightXmlElement("b"));
  root.SetAttributeValue("x", "1");
  root.SetAttributeValue("y", "2");
  KORLightXmlElement other("o");
  other.AddChild(KORLightXmlElement("z"));

  // Adding or removing an item spoils the positions of that list, while Reset, Assign and moving
  // from the element spoil both lists. A false flag means that the row makes no check on that
  // list.
  struct Row {
    const char* what;
    bool childrenStale;
    bool attributesStale;
    void (*change)(KORLightXmlElement&);
  };
  const Row rows[] = {
      {"AddChild", true, false, [](KORLightXmlElement& e) { e.AddChild(KORLightXmlElement("c")); }},
      {"RemoveChild", true, false,
       [](KORLightXmlElement& e) {
         KORLightXmlPosition p = e.GetChildren();
         e.RemoveChild(e.GetChild(p));
       }},
      {"Reset", true, true, [](KORLightXmlElement& e) { e.Reset(); }},
      {"Assign", true, true, [](KORLightXmlElement& e) { e.Assign(KORLightXmlElement(e)); }},
      {"SetAttributeValue new", false, true, [](KORLightXmlElement& e) { e.SetAttributeValue("new", "v"); }},
      {"RemoveAttribute", false, true, [](KORLightXmlElement& e) { e.RemoveAttribute("x"); }},
      {"moved from", true, true, [](KORLightXmlElement& e) { KORLightXmlElement taken(std::move(e)); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row works on its own copy of root, so one change cannot affect the next row.
    KORLightXmlElement e(root);
    KORLightXmlPosition child = e.GetChildren();
    KORLightXmlPosition attribute = e.GetAttributes();
    row.change(e);
    if (row.childrenStale) {
      EXPECT_EQ(e.GetChild(child), nullptr);
      // The failed lookup also clears the position, so a loop that tests pos stops instead of
      // spinning.
      EXPECT_TRUE(child == nullptr);
    }
    if (row.attributesStale) {
      EXPECT_EQ(e.GetAttributeName(attribute), "");
      EXPECT_TRUE(attribute == nullptr);
    }
  }

  // A position of one list is no position of another list or element.
  KORLightXmlPosition childPos = root.GetChildren();
  EXPECT_EQ(root.GetAttributeName(childPos), "");
  KORLightXmlPosition otherPos = other.GetChildren();
  EXPECT_EQ(root.GetChild(otherPos), nullptr);
  // Changing a value keeps the attribute positions; changing a child's own
  // content keeps the child positions.
  KORLightXmlPosition a = root.GetAttributes();
  root.SetAttributeValue("x", "changed");
  EXPECT_EQ(root.GetAttributeName(a), "x");
  KORLightXmlPosition c = root.GetChildren();
  // This call moves c from a to b, so the next GetChild returns b although the value of a has
  // changed in between.
  root.GetChild(c)->SetValue("text");
  EXPECT_EQ(root.GetChild(c)->GetName(), "b");

  // A position that outlives its element never reads it, even when another
  // element takes its place in memory.
  KORLightXmlPosition dangling;
  {
    auto gone = std::make_unique<KORLightXmlElement>("gone");
    gone->AddChild(KORLightXmlElement("x"));
    dangling = gone->GetChildren();
  }
  // Allocated after gone was freed, so it may get the same address; comparing addresses alone
  // could then mistake the old position for one of fresh.
  auto fresh = std::make_unique<KORLightXmlElement>("fresh");
  fresh->AddChild(KORLightXmlElement("y"));
  EXPECT_EQ(fresh->GetChild(dangling), nullptr);
}

TEST(KORLightXmlElement, CopiesAreDeepAndIndependent) {
  KORLightXmlElement child("child");
  child.SetAttributeValue("k", "before");
  child.AddChild(KORLightXmlElement("grandchild"));
  KORLightXmlElement parent("parent");
  KORLightXmlElementItf* added = parent.AddChild(child);
  ASSERT_NE(added, nullptr);
  // AddChild stores a copy and returns a pointer to that copy, which is why the later changes to
  // child do not reach added.
  EXPECT_NE(added, &child);
  child.SetAttributeValue("k", "after");
  child.SetName("renamed");
  child.Reset();
  EXPECT_EQ(added->GetAttributeValue("k"), "before");
  EXPECT_EQ(ChildNames(*added), (std::vector<std::string>{"grandchild"}));

  KORLightXmlElement copy(parent);
  KORLightXmlElement assigned;
  assigned.Assign(parent);
  KORLightXmlPosition pos = parent.GetChildren();
  parent.GetChild(pos)->SetValue("changed");
  for (const KORLightXmlElement* e : {&copy, &assigned}) {
    KORLightXmlPosition p = e->GetChildren();
    EXPECT_EQ(e->GetChild(p)->GetValue(), "");
  }

  // Adding an element to itself and assigning from a descendant are safe.
  KORLightXmlElement self("self");
  self.AddChild(KORLightXmlElement("x"));
  // The argument is the receiver itself, so the copy has to hold the state before the append: the
  // new child self contains x and not a further self.
  self.AddChild(self);
  EXPECT_EQ(ChildNames(self), (std::vector<std::string>{"x", "self"}));
  pos = self.GetChildren();
  self.GetChild(pos);
  // The source lives inside self's own child list, so Assign has to copy it before letting that
  // list go.
  self.Assign(*self.GetChild(pos));
  EXPECT_EQ(self.GetName(), "self");
  EXPECT_EQ(ChildNames(self), (std::vector<std::string>{"x"}));
  self.Assign(self);
  EXPECT_EQ(ChildNames(self), (std::vector<std::string>{"x"}));
}

TEST(KORLightXmlElement, RemoveChildTakesOnlyDirectChildren) {
  KORLightXmlElement root("r");
  KORLightXmlElementItf* a = root.AddChild(KORLightXmlElement("a"));
  KORLightXmlElementItf* grandchild = a->AddChild(KORLightXmlElement("g"));
  root.AddChild(KORLightXmlElement("b"));
  // Shares its name with a real child, so the refusal shows that RemoveChild goes by identity and
  // not by name.
  KORLightXmlElement stranger("a");
  EXPECT_EQ(root.RemoveChild(&stranger), E_FAIL);
  EXPECT_EQ(root.RemoveChild(grandchild), E_FAIL);
  EXPECT_EQ(root.RemoveChild(nullptr), E_FAIL);
  EXPECT_EQ(root.RemoveChild(a), S_OK);
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"b"}));
}
