// Path texts: splitting with the escapes, names found again in the test
// product, the hexadecimal form, path lists, and failures that leave nothing
// behind.
#include "PELMWebPathElementUtils.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KORIWebLetter.h"
#include "KORIWebPathElementUtils.h"
#include "KORRawCollPV.h"
#include "KORViz3DViewer.h"
#include "PELMWebViewerLetter.h"
#include "SelectionTestSupport.h"

// A node whose children cannot be had; its reference is named "X".
class PathUtilsFailingNode final : public KORIWebName, public KORIWebPSNode {
  // Its name and its reference can be had, but each call about the father or children fails. A
  // search can thus match the root and must then fail on the next name.
  KOR_DECLARE_CLASS(PathUtilsFailingNode)
 public:
  // Share takes a reference of its own, so the caller keeps and releases its own one.
  explicit PathUtilsFailingNode(KORBaseUnknown* reference) : _reference(KORPtr<KORBaseUnknown>::Share(reference)) {}
  HRESULT QueryInterface(const KORIID& iid, void** out) override {
    return KORQueryDirect<KORIWebName, KORIWebPSNode>(this, iid, out);
  }
  using KORBaseUnknown::QueryInterface;
  HRESULT GetDisplayName(KORUnicodeString& name) override { return GetName(name); }
  HRESULT GetName(KORUnicodeString& name) override {
    name = "Root";
    return S_OK;
  }
  HRESULT GetFather(KORBaseUnknown*& father) override {
    father = nullptr;
    return E_FAIL;
  }
  HRESULT GetChildCount(int& count) override {
    count = 0;
    return E_FAIL;
  }
  HRESULT GetChild(int, KORBaseUnknown*& child) override {
    child = nullptr;
    return E_FAIL;
  }
  HRESULT AddChild(KORBaseUnknown*) override { return E_FAIL; }
  HRESULT RemoveChild(KORBaseUnknown*) override { return E_FAIL; }
  HRESULT GetReference(KORBaseUnknown*& reference) override {
    // The temporary copy takes an extra reference and Detach hands it to the caller, who must
    // release it. The member keeps its own, so the call can be repeated.
    KORPtr<KORBaseUnknown>(_reference).Detach(&reference);
    return S_OK;
  }
  HRESULT GetChildren(KORRawCollPV&) override { return E_FAIL; }

 private:
  // Private, so the node cannot live on the stack or be deleted directly; it ends when its last
  // reference is released.
  ~PathUtilsFailingNode() override = default;
  KORPtr<KORBaseUnknown> _reference;
};

KOR_IMPLEMENT_CLASS(PathUtilsFailingNode, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")

namespace {

using selection_test::MakePath;
using selection_test::PathText;
using P = PELMWebTestProduct;
using Names = std::vector<std::string>;

Names ToNames(const KORListValKORUnicodeString& list) {
  Names names;
  for (int i = 1; i <= list.Size(); ++i) names.push_back(list[i].ToUTF8());
  return names;
}

// Builds a name from exact UTF-16 units. The length comes from the string object, so a name may
// even consist of a zero unit, as one row of the hexadecimal test needs.
KORUnicodeString Utf16(std::u16string units) { return KORUnicodeString::FromUTF16(units); }

// The viewer is declared first because the product is built on it, and the interface under test is
// obtained from that same viewer. Each test gets a new product, so nodes added by one test do not
// show up in another.
class PathElementUtilsTest : public ::testing::Test {
 protected:
  PathElementUtilsTest() : viewer(KORPtr<KORVizViewer>::Adopt(new KORViz3DViewer())), product(viewer.Get()) {
    utils = KORQuery<KORIWebPathElementUtils>(viewer.Get());
  }
  ~PathElementUtilsTest() override { utils.Reset(); }

  // The path of a name path text, or "<failed>".
  std::string Find(const KORUnicodeString& text) {
    // Starts as null so that a failure which still wrote a path is reported with a different text.
    // Each row that expects "<failed>" therefore also checks that the output was left alone.
    KORPathElement* path = nullptr;
    if (FAILED(utils->StringToPathElement(text, path))) return path ? "<failed, but written>" : "<failed>";
    // The returned path carries a reference for the caller; adopting it releases the path when
    // Find returns.
    KORPtr<KORPathElement> held = KORPtr<KORPathElement>::Adopt(path);
    return PathText(held.Get());
  }
  // Adds a child node named `name` under `father`; borrowed.
  PELMWebTestProductNode* AddChild(PELMWebTestProductNode* father, const KORUnicodeString& name,
                                   const char* display = "child") {
    // The local pointer gives up its reference on return, so the node lives on through its father.
    // The returned pointer is valid only as long as the father keeps the child.
    KORPtr<PELMWebTestProductNode> node =
        KORPtr<PELMWebTestProductNode>::Adopt(PELMWebTestProductNode::Make(name, display));
    father->AddChild(static_cast<KORIWebName*>(node.Get()));
    return node.Get();
  }

  KORPtr<KORVizViewer> viewer;
  PELMWebTestProduct product;
  KORPtr<KORIWebPathElementUtils> utils;
};

// The separator followed by "!" splits, doubled it stands for itself, and alone it is plain text.
// Pairs are read from the left: ",,!" is a doubled comma and then "!", giving ",!". An empty item
// between two splits is kept, but a split at the very end adds none, so "a,!b,!" gives a and b.
// With ';' as separator, commas pass through unchanged.
TEST(PELMWebPathElementUtilsSplit, Table) {
  const struct {
    char16_t separator;
    const char* text;
    Names items;
  } kRows[] = {
      {u',', "Root,!Bolt,,M6", {"Root", "Bolt,M6"}},
      {u',', "Root,!Part,,", {"Root", "Part,"}},
      {u',', ",,", {","}},
      {u',', ",,!", {",!"}},
      {u',', "Root", {"Root"}},
      {u',', "", {}},
      {u',', ",!", {""}},
      {u',', "a,!,!b", {"a", "", "b"}},
      {u',', "a,!b,!", {"a", "b"}},
      {u',', "a,b", {"a,b"}},
      {u',',
       "R\xc3\xa4"
       "der,!\xe2\x82\xac",
       {"R\xc3\xa4"
        "der",
        "\xe2\x82\xac"}},
      {u';', "A;;B;!C", {"A;B", "C"}},
      {u';', "A;!", {"A"}},
      {u';', "A", {"A"}},
      {u';', "A,!B;!C,,D", {"A,!B", "C,,D"}},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.text);
    KORListValKORUnicodeString items;
    // The old entry must be gone afterwards: SplitText replaces the content of the list, where
    // PathElementToNames further down appends to it.
    items.Append("stale");
    PELMWebPathElementUtils::SplitText(row.text, row.separator, items);
    EXPECT_EQ(ToNames(items), row.items);
  }
}

// Each UTF-16 unit becomes lower-case hexadecimal with at least two digits and no fixed width:
// 0x52 gives "52", 0x101 gives "101". A character beyond 0xFFFF is written as its two surrogate
// units. Some literals are cut in two because a letter such as d right after \xa4 would be read as
// a further hexadecimal digit.
TEST(PELMWebPathElementUtilsHex, Names) {
  const struct {
    KORUnicodeString name;
    const char* hex;
  } kRows[] = {
      {"Root", "526f6f74"},
      {"A1", "4131"},
      {"", ""},
      {"R\xc3\xa4"
       "der",
       "52e4646572"},
      {"\xe2\x82\xac", "20ac"},          // one unit of 0x100 or more: four digits
      {Utf16(u"\x0101"), "101"},         // three digits
      {"\xf0\x9f\x98\x80", "d83dde00"},  // two units
      {Utf16(std::u16string(1, u'\0')), "00"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.hex);
    EXPECT_EQ(PELMWebPathElementUtils::HexName(row.name).ToUTF8(), row.hex);
  }
}

// Names are matched against the children first and against the node's reference object after that.
// "Car,!Body,!BodyShell" ends at a reference, while "Car,!FrontAxle,!Axle" finds the child added
// here under the same name.
TEST_F(PathElementUtilsTest, NamePathsFoundInTheProduct) {
  // Needed by the row "Car,!,!", which splits into "Car" and an empty name and so yields "Car/".
  AddChild(product.Node(P::kRoot), "");  // an empty name
  AddChild(AddChild(product.Node(P::kRoot),
                    "R\xc3\xa4"
                    "der\xe2\x82\xac"),
           "x");
  AddChild(product.Node(P::kAxle), P::kAxleReference, "Axle child");  // a child named as the reference
  const struct {
    const char* text;
    const char* path;
  } kRows[] = {
      {"Car", "Car"},
      {"Truck", "<failed>"},
      {"car", "<failed>"},  // names compare exactly
      {"", "<failed>"},
      {"Car,!FrontAxle,!Wheel.1", "Car/FrontAxle/Wheel.1"},
      {"Car,!Bolt,,M6", "Car/Bolt,M6"},
      {"Car,!Bolt,M6", "Car/Bolt,M6"},                 // a lone "," is no separator
      {"Car,!Body,!BodyShell", "Car/Body/BodyShell"},  // the reference object
      {"Car,!FrontAxle,!Axle", "Car/FrontAxle/Axle"},  // the child wins
      {"Car,!FrontAxle,!Nope", "<failed>"},
      {"Car,!,!", "Car/"},
      {"Car,!R\xc3\xa4"
       "der\xe2\x82\xac,!x",
       "Car/R\xc3\xa4"
       "der\xe2\x82\xac/x"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Find(row.text), row.path);
  }
  // The child, not the reference object, was taken.
  KORPathElement* path = nullptr;
  // The path text is the same for the child and the reference, so the third element, counted from
  // 1, is compared by identity.
  ASSERT_EQ(utils->StringToPathElement("Car,!FrontAxle,!Axle", path), S_OK);
  KORPtr<KORPathElement> held = KORPtr<KORPathElement>::Adopt(path);
  EXPECT_NE(held->GetElement(3)->GetImpl(), product.Reference(P::kAxleReference));
}

TEST_F(PathElementUtilsTest, NamesToPathElementFailuresLeaveNothingReferenced) {
  PELMWebTestProductNode* reference = product.Reference(P::kAxleReference);
  PELMWebTestProductNode* root = product.Root();
  // Taken before the calls so that any reference left behind by a failed search shows as a higher
  // count.
  const ULONG referenceRefs = reference->RefCount();
  const ULONG rootRefs = root->RefCount();
  // An invalid marker that must survive each failure, which shows that the output is written only
  // on success.
  KORPathElement* path = reinterpret_cast<KORPathElement*>(0x1);
  KORListValKORUnicodeString names;
  EXPECT_EQ(utils->NamesToPathElement(names, path), E_FAIL);  // no name
  names.Append("Car");
  names.Append("FrontAxle");
  names.Append("Nope");  // the reference "Axle" is asked, and given back
  EXPECT_EQ(utils->NamesToPathElement(names, path), E_FAIL);
  EXPECT_EQ(path, reinterpret_cast<KORPathElement*>(0x1));
  EXPECT_EQ(reference->RefCount(), referenceRefs);
  EXPECT_EQ(root->RefCount(), rootRefs);

  // A viewer without model, and a free-standing extension without viewer.
  KORPtr<KORVizViewer> bare = KORPtr<KORVizViewer>::Adopt(new KORViz3DViewer());
  KORPtr<KORIWebPathElementUtils> bareUtils = KORQuery<KORIWebPathElementUtils>(bare.Get());
  ASSERT_TRUE(bareUtils);
  EXPECT_EQ(bareUtils->StringToPathElement("Car", path), E_FAIL);
  KORPtr<PELMWebPathElementUtils> alone = KORPtr<PELMWebPathElementUtils>::Adopt(new PELMWebPathElementUtils());
  EXPECT_EQ(alone->StringToPathElement("Car", path), E_FAIL);
}

// "Root" alone succeeds because no children are needed. "Root,!X" fails although the reference is
// named X: an error from GetChildren ends the search and is not treated as having no children.
TEST_F(PathElementUtilsTest, ChildrenThatCannotBeHadFailTheWalk) {
  KORPtr<PELMWebTestProductNode> x = KORPtr<PELMWebTestProductNode>::Adopt(PELMWebTestProductNode::Make("X", "X"));
  KORPtr<PathUtilsFailingNode> root =
      KORPtr<PathUtilsFailingNode>::Adopt(new PathUtilsFailingNode(static_cast<KORIWebName*>(x.Get())));
  PELMWebViewerLetter::Of(viewer.Get())->SetRootObject(static_cast<KORIWebName*>(root.Get()));
  EXPECT_EQ(Find("Root"), "Root");
  EXPECT_EQ(Find("Root,!X"), "<failed>");
  EXPECT_EQ(Find("Root,!Y"), "<failed>");
  // Puts the product's root back before the local root goes out of scope, so the fixture is torn
  // down with its usual model.
  PELMWebViewerLetter::Of(viewer.Get())->SetRootObject(static_cast<KORIWebName*>(product.Root()));
}

// Names within a path are joined with "," and paths with ";!". "Car" has the units 43, 61 and 72
// and becomes "436172". No escaping is needed, as hexadecimal digits contain neither separator.
TEST_F(PathElementUtilsTest, PathToNamesAndHexadecimalTexts) {
  KORPtr<KORPathElement> wheel = MakePath(product, {P::kRoot, P::kAxle, P::kLeftWheel});
  KORListValKORUnicodeString names;
  // Must still be in front afterwards, since the names of the path are appended.
  names.Append("kept");
  EXPECT_EQ(utils->PathElementToNames(wheel.Get(), names), S_OK);
  EXPECT_EQ(ToNames(names), (Names{"kept", "Car", "FrontAxle", "Wheel.1"}));
  EXPECT_EQ(utils->PathElementToNames(nullptr, names), E_FAIL);

  // Root and A1.
  KORPtr<PELMWebTestProductNode> rootNode =
      KORPtr<PELMWebTestProductNode>::Adopt(PELMWebTestProductNode::Make("Root", "Root"));
  KORPtr<PELMWebTestProductNode> a1 = KORPtr<PELMWebTestProductNode>::Adopt(PELMWebTestProductNode::Make("A1", "A1"));
  KORPtr<KORPathElement> rootA1 = KORPtr<KORPathElement>::Adopt(new KORPathElement());
  rootA1->AddChildElement(static_cast<KORIWebName*>(rootNode.Get()));
  rootA1->AddChildElement(static_cast<KORIWebName*>(a1.Get()));
  KORUnicodeString text;
  EXPECT_EQ(utils->PathElementToString(rootA1.Get(), text), S_OK);
  EXPECT_EQ(text.ToUTF8(), "526f6f74,4131");

  KORListPtrKORPathElement two;
  two.Append(rootA1.Get());
  two.Append(wheel.Get());
  EXPECT_EQ(utils->PathElementListToString(&two, text), S_OK);
  EXPECT_EQ(text.ToUTF8(), "526f6f74,4131;!436172,46726f6e7441786c65,576865656c2e31");
  // An empty list is valid and overwrites the text with an empty one; only a null list is an
  // error.
  KORListPtrKORPathElement none;
  EXPECT_EQ(utils->PathElementListToString(&none, text), S_OK);
  EXPECT_EQ(text.ToUTF8(), "");

  // A nameless object fails the texts and leaves them as they were; the
  // names found before it stay in the list.
  a1->SetAnswersName(false);
  text = "unchanged";
  EXPECT_EQ(utils->PathElementToString(rootA1.Get(), text), E_FAIL);
  EXPECT_EQ(utils->PathElementListToString(&two, text), E_FAIL);
  EXPECT_EQ(utils->PathElementListToString(nullptr, text), E_FAIL);
  EXPECT_EQ(text.ToUTF8(), "unchanged");
  // Unlike the texts, the name list is filled as the walk goes on, so "Root" stays in it when the
  // next name fails. A caller must not use the list after an error.
  KORListValKORUnicodeString partial;
  EXPECT_EQ(utils->PathElementToNames(rootA1.Get(), partial), E_FAIL);
  EXPECT_EQ(ToNames(partial), Names{"Root"});
}

// The text is split at ";!" into paths and each of these at ",!" into names, so the doubled comma
// in the second item is still an escape when its names are read.
TEST_F(PathElementUtilsTest, PathLists) {
  const ULONG rootRefs = product.Root()->RefCount();
  KORListPtrKORPathElement* list = nullptr;
  ASSERT_EQ(utils->StringToPathElementList("Car,!FrontAxle;!Car,!Bolt,,M6;!Car", list), S_OK);
  // Owns the list object only. Each path in it carries one reference for the caller.
  std::unique_ptr<KORListPtrKORPathElement> owned(list);
  ASSERT_EQ(owned->Size(), 3);
  EXPECT_EQ(PathText((*owned)[1]), "Car/FrontAxle");
  EXPECT_EQ(PathText((*owned)[2]), "Car/Bolt,M6");
  EXPECT_EQ(PathText((*owned)[3]), "Car");
  for (int i = 1; i <= owned->Size(); ++i) EXPECT_EQ((*owned)[i]->RefCount(), 1u);
  // The paths are released by hand before the list goes, since deleting the list does not release
  // them; otherwise the root's count below would stay too high.
  for (int i = 1; i <= owned->Size(); ++i) (*owned)[i]->Release();
  owned.reset();
  EXPECT_EQ(product.Root()->RefCount(), rootRefs);

  // An empty text is no error: it gives a new empty list, which the caller must delete.
  ASSERT_EQ(utils->StringToPathElementList("", list), S_OK);
  EXPECT_EQ(list->Size(), 0);
  delete list;

  // One unknown name among several items fails the whole list.
  KORListPtrKORPathElement* untouched = reinterpret_cast<KORListPtrKORPathElement*>(0x1);
  // The first and last items are valid, so paths already built for them must be released again;
  // the root's count below would show one left behind.
  EXPECT_EQ(utils->StringToPathElementList("Car,!FrontAxle;!Car,!Nope;!Car", untouched), E_FAIL);
  EXPECT_EQ(untouched, reinterpret_cast<KORListPtrKORPathElement*>(0x1));
  EXPECT_EQ(product.Root()->RefCount(), rootRefs);
}

}  // namespace
