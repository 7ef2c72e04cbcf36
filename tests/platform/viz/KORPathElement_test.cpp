/*
 * Checks paths of objects running from root to leaf: walking them in both directions, comparing
 * them, and cutting them at the deepest object that answers an interface or class name. Two small
 * node classes supply the material, one that answers a test interface and one that does not.
 * Reference counts are compared before, during and after the life of the paths, since a path holds
 * its objects. The list of paths tested last holds no references, so whoever fills it must keep
 * the paths alive.
 */
#include "KORPathElement.h"

#include <gtest/gtest.h>

#include "KORInterface.h"
#include "KORListPtrKORPathElement.h"
#include "KORPtr.h"

// An operation is given as return type, name and two parenthesised lists, both empty here because
// Mark takes no arguments.
#define KORITestMark_OPERATIONS(OP) OP(int, Mark, (), ())
KOR_DECLARE_INTERFACE(KORITestMark, 0x51a0c3e2d4b61f07ull, 0x8e2b9d4c7a1f3e60ull, KORITestMark_OPERATIONS)

namespace {

// Does not answer KORITestMark, so a search for that interface passes over it.
class Node : public virtual KORBaseUnknown {
 protected:
  ~Node() override = default;
};

// Answers KORITestMark itself.
class MarkedNode : public KORITestMark {
 public:
  int Mark() override { return 1; }
  // A successful query hands out a reference that the asker must give back; the counts in the
  // sub-path test depend on that.
  HRESULT QueryInterface(const KORIID& iid, void** out) override {
    return KORQueryDirect<KORITestMark>(this, iid, out);
  }

 protected:
  ~MarkedNode() override = default;
};

// Builds a path with the first object as root. The caller receives the reference from new and has
// to adopt it, or the path and its objects leak.
KORPathElement* MakePath(std::initializer_list<KORBaseUnknown*> objects) {
  auto* path = new KORPathElement();
  for (KORBaseUnknown* object : objects) path->AddChildElement(object);
  return path;
}

TEST(KORPathElement, WalksBothWays) {
  KORPtr<Node> root = KORPtr<Node>::Adopt(new Node()), mid = KORPtr<Node>::Adopt(new Node()),
               leaf = KORPtr<Node>::Adopt(new Node());
  KORPtr<KORPathElement> path = KORPtr<KORPathElement>::Adopt(MakePath({root.Get(), mid.Get(), leaf.Get()}));
  // Null is not added, so the size stays 3.
  path->AddChildElement(nullptr);
  ASSERT_EQ(path->GetSize(), 3);

  path->InitToTopElement();
  // A step returns the current element and then moves, so the first call gives the root itself and
  // the fourth gives null.
  EXPECT_EQ(path->NextChildElement(), root.Get());
  EXPECT_EQ(path->NextChildElement(), mid.Get());
  EXPECT_EQ(path->NextChildElement(), leaf.Get());
  EXPECT_EQ(path->NextChildElement(), nullptr);
  path->InitToLeafElement();
  EXPECT_EQ(path->NextFatherElement(), leaf.Get());
  EXPECT_EQ(path->NextFatherElement(), mid.Get());
  EXPECT_EQ(path->NextFatherElement(), root.Get());
  EXPECT_EQ(path->NextFatherElement(), nullptr);
  // Positions count from 1: the root is 1, the leaf is 3, and 4 lies past the end.
  EXPECT_EQ(path->GetElement(1), root.Get());
  EXPECT_EQ(path->GetElement(4), nullptr);

  KORPtr<KORPathElement> empty = KORPtr<KORPathElement>::Adopt(new KORPathElement());
  // Starting at the leaf of an empty path is allowed; the walk then ends at once.
  empty->InitToLeafElement();
  EXPECT_EQ(empty->NextFatherElement(), nullptr);
}

TEST(KORPathElement, EqualityComparesObjectsNotPaths) {
  KORPtr<Node> a = KORPtr<Node>::Adopt(new Node()), b = KORPtr<Node>::Adopt(new Node());
  KORPtr<KORPathElement> ab = KORPtr<KORPathElement>::Adopt(MakePath({a.Get(), b.Get()}));
  const struct {
    const char* name;
    // The arrays behind these lists live as long as rows does, so a row must not be copied out of
    // this scope.
    std::initializer_list<KORBaseUnknown*> objects;
    bool equal;
  } rows[] = {
      {"same objects", {a.Get(), b.Get()}, true},
      {"reversed", {b.Get(), a.Get()}, false},
      {"prefix", {a.Get()}, false},
      {"longer", {a.Get(), b.Get(), b.Get()}, false},
      {"empty", {}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KORPtr<KORPathElement> other = KORPtr<KORPathElement>::Adopt(MakePath(row.objects));
    // Objects are compared by identity and position, and the lengths must agree: {a} and {a, b, b}
    // both differ from {a, b}.
    EXPECT_EQ(*ab == *other, row.equal);
    EXPECT_EQ(*ab != *other, !row.equal);
  }
}

TEST(KORPathElement, HoldsOneReferencePerObjectAndSubPathEndsAtDeepestMatch) {
  KORITestMark::MetaObject();  // an interface is known by name once its meta class is made
  KORPtr<Node> root = KORPtr<Node>::Adopt(new Node());
  KORPtr<MarkedNode> upper = KORPtr<MarkedNode>::Adopt(new MarkedNode());
  KORPtr<MarkedNode> lower = KORPtr<MarkedNode>::Adopt(new MarkedNode());
  KORPtr<Node> leaf = KORPtr<Node>::Adopt(new Node());
  {
    KORPtr<KORPathElement> path =
        KORPtr<KORPathElement>::Adopt(MakePath({root.Get(), upper.Get(), lower.Get(), leaf.Get()}));
    EXPECT_EQ(root->RefCount(), 2u);

    // GetSubPath returns a new path for the caller to adopt. Both upper and lower answer the
    // interface; the deeper one, at position 3, ends the result, and the leaf is left out.
    KORPtr<KORPathElement> sub = KORPtr<KORPathElement>::Adopt(path->GetSubPath("KORITestMark"));
    ASSERT_TRUE(sub);
    ASSERT_EQ(sub->GetSize(), 3);
    EXPECT_EQ(sub->GetElement(3), lower.Get());
    // The root is held by the test, the path and the sub-path, which makes 3; the leaf is missing
    // from the sub-path and stays at 2.
    EXPECT_EQ(root->RefCount(), 3u);
    EXPECT_EQ(lower->RefCount(), 3u);  // the query for the interface gave its reference back
    EXPECT_EQ(leaf->RefCount(), 2u);

    // A class name matches too; an unknown name or null gives nothing.
    KORPtr<KORPathElement> all = KORPtr<KORPathElement>::Adopt(path->GetSubPath("KORBaseUnknown"));
    ASSERT_TRUE(all);
    // The leaf is a KORBaseUnknown too, so the deepest match is the last element and the whole
    // path comes back.
    EXPECT_EQ(*all, *path);
    EXPECT_EQ(path->GetSubPath("KORINoSuchInterface"), nullptr);
    EXPECT_EQ(path->GetSubPath(nullptr), nullptr);
  }
  // All paths are gone here, so just the test's own references remain. The casts give the list one
  // common element type.
  for (KORBaseUnknown* object : {static_cast<KORBaseUnknown*>(root.Get()), static_cast<KORBaseUnknown*>(upper.Get()),
                                 static_cast<KORBaseUnknown*>(lower.Get()), static_cast<KORBaseUnknown*>(leaf.Get())})
    EXPECT_EQ(object->RefCount(), 1u);
}

TEST(KORListPtrKORPathElement, PositionsFromOneAndNoReferences) {
  KORPtr<KORPathElement> p = KORPtr<KORPathElement>::Adopt(new KORPathElement());
  KORPtr<KORPathElement> q = KORPtr<KORPathElement>::Adopt(new KORPathElement());
  KORListPtrKORPathElement list;
  list.Append(p.Get());
  list.Append(q.Get());
  list.Append(p.Get());
  EXPECT_EQ(p->RefCount(), 1u);
  EXPECT_EQ(list.Size(), 3);
  EXPECT_EQ(list[1], p.Get());
  EXPECT_EQ(list[0], nullptr);
  EXPECT_EQ(list[4], nullptr);
  // The search starts at position 2, so the p at position 1 is skipped and the one at 3 is found.
  EXPECT_EQ(list.Locate(p.Get(), 2), 3);
  KORListPtrKORPathElement copy = list;
  // Removes the first p only. The later entries move down, which leaves q at 1 and p at 2.
  EXPECT_EQ(list.RemoveValue(p.Get()), 1);
  EXPECT_EQ(list[1], q.Get());
  EXPECT_EQ(list.RemoveValue(nullptr), 0);
  // A position past the end is ignored.
  list.RemovePosition(9);
  EXPECT_EQ(list.Size(), 2);
  // The copy has its own entries and keeps all three.
  EXPECT_EQ(copy.Size(), 3);
}

}  // namespace
