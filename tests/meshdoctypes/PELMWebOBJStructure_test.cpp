// The scan of an OBJ text for its objects and groups, and the nesting of a
// flat product by it.
#include "PELMWebOBJStructure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PELMWebMeshSceneConverter.h"

namespace {

// The entries as "o:Name" / "g:Name<owner", one text each.
std::vector<std::string> Texts(const std::vector<PELMWebOBJStructure::Entry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries)
    out.push_back(std::string(e.group ? "g:" : "o:") + e.name + (e.group ? "<" + std::to_string(e.owner) : ""));
  return out;
}

TEST(PELMWebOBJStructure, ScanFindsObjectsAndGroupsInOrder) {
  const struct {
    const char* text;
    std::vector<std::string> entries;
  } cases[] = {
      {"o Car\ng Body\nf 1 2 3\ng Wheel\nf 1 2 3\n", {"o:Car", "g:Body<0", "g:Wheel<0"}},
      {"g Loose\no A\ng G\no B\ng G\ng H\n", {"g:Loose<-1", "o:A", "g:G<1", "o:B", "g:H<3"}},  // G still at hand
      {"o A\no B\no A\ng Back\n", {"o:A", "o:B", "g:Back<0"}},  // an object named again is taken up again
      {"  o\tSpaced name\r\n\tg  two  words  \r\n", {"o:Spaced", "g:two  words<0"}},
      {"o Long\\\nName\ng\ng \no\nobject x\ngroup y\n#o no\n", {"o:LongName"}},  // no name, not a statement
      {"o A", {"o:A"}},
      {"", {}},
      {"\\", {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Texts(PELMWebOBJStructure::Scan(row.text, std::string(row.text).size())), row.entries);
  }
  // Any bytes: a name is what the line holds up to its end or blank.
  const std::string bytes("o \xff\x00z\ng \xfe\n", 10);
  EXPECT_EQ(Texts(PELMWebOBJStructure::Scan(bytes.data(), bytes.size())),
            (std::vector<std::string>{std::string("o:\xff\x00z", 5), "g:\xfe<0"}));
}

PELMWebMeshProduct FlatProduct(const std::vector<std::string>& names) {
  PELMWebMeshProduct product;
  product.nodes.emplace_back();
  product.nodes[0].name = "model";
  for (const std::string& name : names) {
    product.nodes[0].children.push_back(static_cast<std::uint32_t>(product.nodes.size()));
    product.nodes.emplace_back();
    product.nodes.back().name = name;
  }
  return product;
}

// The tree under the root as "A(B,C),D".
std::string Tree(const PELMWebMeshProduct& product, std::uint32_t index = 0) {
  std::string out;
  for (std::uint32_t child : product.nodes[index].children) {
    if (!out.empty()) out += ",";
    out += product.nodes[child].name;
    if (!product.nodes[child].children.empty()) out += "(" + Tree(product, child) + ")";
  }
  return out;
}

TEST(PELMWebOBJStructure, NestPutsGroupsUnderTheirObjects) {
  const struct {
    const char* text;
    std::vector<std::string> flat;  // the root's children as the reader gives them
    const char* tree;
  } cases[] = {
      {"f 1 2 3\no Car\nf 1 2 3\ng Body\nf 1 2 3\ng Wheel\nf 1 2 3\no Lamp\nf 1 2 3\n",
       {"defaultobject", "Car", "Body", "Wheel", "Lamp"}, "defaultobject,Car(Body,Wheel),Lamp"},
      // The object without a face of its own comes back to hold its groups.
      {"o Car\ng Body\nf 1 2 3\ng Empty\ng Wheel\nf 1 2 3\n", {"Body", "Wheel"}, "Car(Body,Wheel)"},
      {"g A\nf 1 2 3\ng B\nf 1 2 3\n", {"A", "B"}, "A,B"},
      // Names the scan does not account for keep their place.
      {"o Car\nf 1 2 3\ng Body\nf 1 2 3\n", {"Other", "Car", "Body"}, "Other,Car(Body)"},
      {"o Car\ng Body\n", {"Stranger"}, "Stranger"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    PELMWebMeshProduct product = FlatProduct(row.flat);
    product.notes.push_back(PELMWebMeshSceneConverter::EmptyGroupNote("Car"));
    const bool carComesBack = std::string(row.tree).find("Car(") == 0 && row.flat[0] != "Car" &&
                              std::find(row.flat.begin(), row.flat.end(), "Car") == row.flat.end();
    PELMWebOBJStructure::Nest(PELMWebOBJStructure::Scan(row.text, std::string(row.text).size()), product);
    EXPECT_EQ(Tree(product), row.tree);
    EXPECT_EQ(product.notes.empty(), carComesBack);
  }
}

}  // namespace
