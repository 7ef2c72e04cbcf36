/*
 * Checks a search that filters an XML tree by a pattern of keywords and gives the matching
 * elements one at a time. Set stores the pattern, Start runs it from a root and returns a
 * position, or null if nothing matches, and Next copies out the element at that position and moves
 * on, ending with null. Set and Start both drop the earlier results, so an old position is of no
 * use after them. Search gives the first match directly, and its static forms look only at the
 * direct children of an element.
 */
#include "PELMWebXMLSearch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KORLightXmlElement.h"
#include "KORLightXmlParser.h"

namespace {

KORLightXmlElement ParseXml(const std::string& text) {
  KORLightXmlInputStreamBuffer input(text.data(), static_cast<int>(text.size()));
  KORLightXmlElement root;
  // The parser returns 0 on failure. The check is non-fatal because a fatal one cannot be used in
  // a function that returns a value, so the caller goes on even with a text that did not parse.
  EXPECT_NE(KORLightXmlParser::Parse(input, root), 0) << text;
  return root;
}

// An element as "tag" or "tag#id" (id the attribute "id").
std::string Label(const KORLightXmlElementItf& e) {
  const KORUnicodeString id = e.GetAttributeValue("id");
  return e.GetName().ToUTF8() + (id.IsEmpty() ? "" : "#" + id.ToUTF8());
}

// Every result of the search from `root`, read with Next.
std::vector<std::string> Results(PELMWebXMLSearch& search, const KORLightXmlElementItf& root) {
  std::vector<std::string> labels;
  void* position = search.Start(root);
  KORLightXmlElement element;
  // The position is passed back unread; only null has a meaning here, the end of the results.
  while (position != nullptr) {
    if (search.Next(position, element) != S_OK) {
      ADD_FAILURE() << "Next failed before the end";
      // Without this a failing Next that leaves the position as it is would keep the loop running
      // for ever.
      break;
    }
    labels.push_back(Label(element));
  }
  return labels;
}

using Labels = std::vector<std::string>;

// Seven elements. One Part lies inside a Note, so a search through all levels differs from one
// that follows Part elements only. The last Note has no "id", and "$" is the value that HasAttr
// treats as absent.
const char* const kModel =
    "<Model><Part id=\"1\"><Part id=\"1.1\"/><Note id=\"n\"><Part id=\"1.2\"/></Note></Part>"
    "<Part id=\"2\" flag=\"$\"/><Note/></Model>";

// A pattern is read from left to right, each step working on the results of the one before and the
// first on the root. "Children" replaces an element by its children, "All" by itself and
// everything below it, and the other keywords filter. With "All TagIs Note Children" both Notes
// are kept, but only the first has a child, so Part#1.2 is the one result. An empty pattern gives
// the root; an unknown keyword or a missing operand gives nothing, and letter case counts.
TEST(PELMWebXMLSearch, PatternsGiveTheirResultsInWalkOrder) {
  const KORLightXmlElement model = ParseXml(kModel);
  const KORLightXmlElement partRoot = ParseXml("<Part id=\"r\"><A><Part id=\"a\"/></A><Part id=\"b\"/></Part>");
  const struct {
    std::vector<const char*> pattern;
    const KORLightXmlElement* root;
    Labels expected;
  } rows[] = {
      {{"Children", "TagIs", "Part"}, &model, {"Part#1", "Part#2"}},
      {{"Children", "AttrIs", "id", "2"}, &model, {"Part#2"}},
      {{"TagIs", "Model"}, &model, {"Model"}},
      {{"HasAttr", "id"}, &model, {}},
      {{"Children", "HasAttr", "id"}, &model, {"Part#1", "Part#2"}},
      {{"Children", "HasAttr", "flag"}, &model, {}},         // "$" counts as absent
      {{"Children", "AttrIs", "id", ""}, &model, {"Note"}},  // absent reads as empty
      {{"All", "TagIs", "Part"}, &model, {"Part#1", "Part#1.1", "Part#1.2", "Part#2"}},
      {{"All", "TagIs", "Part"}, &partRoot, {"Part#r", "Part#a", "Part#b"}},
      {{"All"}, &model, {"Model", "Part#1", "Part#1.1", "Note#n", "Part#1.2", "Part#2", "Note"}},
      {{"Children", "Children"}, &model, {"Part#1.1", "Note#n"}},
      {{"All", "TagIs", "Note", "Children"}, &model, {"Part#1.2"}},
      {{"Children", "All", "TagIs", "Part"}, &model, {"Part#1", "Part#1.1", "Part#1.2", "Part#2"}},
      // Results are not merged: each element once per way of reaching it.
      {{"All", "All", "TagIs", "Note"}, &model, {"Note#n", "Note", "Note#n", "Note#n", "Note"}},
      {{}, &model, {"Model"}},
      {{"TagIs"}, &model, {}},
      {{"AttrIs", "id"}, &model, {}},
      {{"Children", "NoSuchKeyword"}, &model, {}},
      {{"tagis", "Model"}, &model, {}},
      {{"TagIs", "model"}, &model, {}},
  };
  for (const auto& row : rows) {
    std::string trace;
    for (const char* token : row.pattern) trace += std::string(token) + " ";
    SCOPED_TRACE(trace);
    PELMWebXMLSearch search;
    // Set takes its tokens as separate arguments closed by a null, so a pattern from the table
    // needs one call for each length. A longer row has to add a case here.
    switch (row.pattern.size()) {
      case 0:
        search.Set(nullptr, nullptr);
        break;
      case 1:
        search.Set(row.pattern[0], nullptr);
        break;
      case 2:
        search.Set(row.pattern[0], row.pattern[1], nullptr);
        break;
      case 3:
        search.Set(row.pattern[0], row.pattern[1], row.pattern[2], nullptr);
        break;
      case 4:
        search.Set(row.pattern[0], row.pattern[1], row.pattern[2], row.pattern[3], nullptr);
        break;
      default:
        FAIL() << "pattern too long for the table";
    }
    // For "All All TagIs Note", the inner Note is reached from Model, from Part 1 and from itself,
    // and the last Note from Model and from itself, which makes the five labels in that row.
    EXPECT_EQ(Results(search, *row.root), row.expected);
  }
}

TEST(PELMWebXMLSearch, ResultsAreWholeCopiesThatOutliveTheTree) {
  PELMWebXMLSearch search;
  search.Set("All", "TagIs", "Part", nullptr);
  void* position = nullptr;
  {
    const KORLightXmlElement model = ParseXml(kModel);
    // The tree ends with this block while the position is used after it, so Start has to copy the
    // results and not point into the tree.
    position = search.Start(model);
  }
  ASSERT_NE(position, nullptr);
  KORLightXmlElement first;
  ASSERT_EQ(search.Next(position, first), S_OK);
  // The first result holds its subtree, with the later results inside it.
  KORLightXmlOutputStreamBuffer out;
  // Part#1.2 is a result of its own and also has to be present inside the copy of Part#1.
  ASSERT_NE(KORLightXmlParser::GetXml(first, out), 0);
  EXPECT_NE(std::string(out.GetData(), static_cast<std::size_t>(out.GetLength()))
                .find("<Note id=\"n\">\n    <Part id=\"1.2\"/>"),
            std::string::npos);
  KORLightXmlElement second;
  ASSERT_EQ(search.Next(position, second), S_OK);
  EXPECT_EQ(Label(second), "Part#1.1");
  // Changing what Next gave leaves the results alone.
  first.Reset();
  // The empty element has no tag "Part", so the new search finds nothing and Start returns null.
  void* again = search.Start(KORLightXmlElement());
  EXPECT_EQ(again, nullptr);
}

TEST(PELMWebXMLSearch, NextAndSearchFailAtTheEndAndLeaveTheElement) {
  const KORLightXmlElement model = ParseXml(kModel);
  PELMWebXMLSearch search;
  search.Set("Children", "TagIs", "Note", nullptr);
  void* position = search.Start(model);
  KORLightXmlElement element{KORUnicodeString("Mine")};
  ASSERT_EQ(search.Next(position, element), S_OK);
  // Next moves on as it gives a result, so the position is null together with the last element,
  // not one call later.
  EXPECT_EQ(position, nullptr);  // that was the last result
  EXPECT_EQ(search.Next(position, element), E_FAIL);
  // Positions count from 1, so 2 lies just behind the single result here. Next has to check the
  // range and not only for null.
  void* past = reinterpret_cast<void*>(std::uintptr_t{2});
  EXPECT_EQ(search.Next(past, element), E_FAIL);
  EXPECT_EQ(Label(element), "Note");

  // Gives the element a name that no search would produce, so that a write by the failing Search
  // shows.
  element.SetName("Mine");
  search.Set("TagIs", "Nothing", nullptr);
  EXPECT_EQ(search.Search(model, element), E_FAIL);
  EXPECT_EQ(Label(element), "Mine");
  search.Set("Children", "AttrIs", "id", "2", nullptr);
  EXPECT_EQ(search.Search(model, element), S_OK);
  EXPECT_EQ(Label(element), "Part#2");
}

TEST(PELMWebXMLSearch, SetAndStartForgetTheEarlierResults) {
  const KORLightXmlElement model = ParseXml(kModel);
  PELMWebXMLSearch search;
  search.Set("All", nullptr);
  void* position = search.Start(model);
  ASSERT_NE(position, nullptr);
  search.Set("TagIs", "Model", nullptr);
  KORLightXmlElement element;
  // The position is not null, but Set has dropped the results it belonged to.
  EXPECT_EQ(search.Next(position, element), E_FAIL);  // no results until Start
  search.Set("All", nullptr);
  ASSERT_NE(search.Start(model), nullptr);
  // With one result the position is 1, the first of the new results, whatever search ran before.
  EXPECT_EQ(search.Start(ParseXml("<Other/>")), reinterpret_cast<void*>(std::uintptr_t{1}));
  // Position 2 would have been valid among the seven results for the model, so this fails only if
  // Start replaced them and did not append.
  position = reinterpret_cast<void*>(std::uintptr_t{2});
  EXPECT_EQ(search.Next(position, element), E_FAIL);  // one result now, not seven
}

// The attribute form compares plain values: "$" matches the flag that HasAttr ignores, and an
// empty value matches an element without the attribute. When nothing matches, the element passed
// in stays as it was.
TEST(PELMWebXMLSearch, StaticSearchFindsTheFirstDirectChild) {
  const KORLightXmlElement model = ParseXml(kModel);
  const struct {
    const char* tag;
    const char* attribute;  // null: by tag alone
    const char* value;
    const char* expected;  // null: E_FAIL
  } rows[] = {
      {"Part", nullptr, nullptr, "Part#1"}, {"Note", nullptr, nullptr, "Note"},
      {"Model", nullptr, nullptr, nullptr},                                  // the root itself is not a child
      {"Part", "id", "2", "Part#2"},        {"Part", "id", "1.1", nullptr},  // a grandchild
      {"Note", "id", "", "Note"},           {"Part", "flag", "$", "Part#2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.tag) + " " + (row.attribute ? row.attribute : "") + " " +
                 (row.value ? row.value : ""));
    KORLightXmlElement element{KORUnicodeString("Mine")};
    // A null attribute in the table selects the form that takes the tag alone.
    const HRESULT rc = row.attribute ? PELMWebXMLSearch::Search(model, row.tag, row.attribute, row.value, element)
                                     : PELMWebXMLSearch::Search(model, row.tag, element);
    EXPECT_EQ(rc, row.expected ? S_OK : E_FAIL);
    EXPECT_EQ(Label(element), row.expected ? row.expected : "Mine");
  }
}

TEST(PELMWebXMLSearch, DeepTreesDoNotExhaustTheStack) {
  // Deeper than the parser accepts: built by hand.
  constexpr int kDepth = 2000;
  auto root = std::make_unique<KORLightXmlElement>(KORUnicodeString("X"));
  KORLightXmlElementItf* leaf = root.get();
  // AddChild returns the child as it now stands in the tree, so each round hangs the next element
  // below the last and the tree becomes a single chain.
  for (int i = 0; i < kDepth; ++i) leaf = leaf->AddChild(KORLightXmlElement(KORUnicodeString("X")));
  // Only the deepest element gets an "id", so the search has to walk through all 2000 levels for
  // its single result.
  leaf->SetAttributeValue("id", "deep");
  PELMWebXMLSearch search;
  search.Set("All", "HasAttr", "id", nullptr);
  EXPECT_EQ(Results(search, *root), Labels{"X#deep"});
}

}  // namespace
