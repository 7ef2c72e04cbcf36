#include "PELMWebOBJStructure.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "PELMWebMeshSceneConverter.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// The statement's text after its keyword: the parser takes an object's name
// up to the first blank, a group's whole rest of the line, trimmed.
std::string NameOf(const std::string& line, std::size_t from, bool group) {
  while (from < line.size() && IsBlank(line[from])) ++from;
  std::size_t end = from;
  if (group) {
    end = line.size();
    while (end > from && IsBlank(line[end - 1])) --end;
  } else {
    while (end < line.size() && !IsBlank(line[end])) ++end;
  }
  return line.substr(from, end - from);
}

}  // namespace

std::vector<PELMWebOBJStructure::Entry> PELMWebOBJStructure::Scan(const char* data, std::size_t size) {
  std::vector<Entry> entries;
  if (data == nullptr) return entries;
  std::unordered_map<std::string, std::size_t> byName;  // the first entry of each name
  std::int64_t object = -1;  // the object at hand
  std::string activeGroup;
  std::string line;
  std::size_t i = 0;
  while (i < size) {
    // One logical line: a line ending in a backslash goes on on the next.
    line.clear();
    while (i < size) {
      const std::size_t start = i;
      while (i < size && !IsLineEnd(data[i])) ++i;
      line.append(data + start, i - start);
      while (i < size && IsLineEnd(data[i])) ++i;
      if (line.empty() || line.back() != '\\') break;
      line.pop_back();
    }
    std::size_t at = 0;
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at + 1 >= line.size() || (line[at] != 'o' && line[at] != 'g') || !IsBlank(line[at + 1])) continue;
    const bool group = line[at] == 'g';
    std::string name = NameOf(line, at + 1, group);
    if (name.empty()) continue;
    if (group) {
      if (name == activeGroup) continue;
      activeGroup = name;
    } else if (const auto seen = byName.find(name); seen != byName.end()) {
      object = entries[seen->second].group ? -1 : static_cast<std::int64_t>(seen->second);
      continue;
    }
    if (entries.size() >= kMaxEntries) return {};
    const std::size_t index = entries.size();
    byName.try_emplace(name, index);
    entries.push_back(Entry{std::move(name), group, group ? object : -1});
    if (!group) object = static_cast<std::int64_t>(index);
  }
  return entries;
}

void PELMWebOBJStructure::Nest(const std::vector<Entry>& entries, PELMWebMeshProduct& product) {
  if (product.nodes.empty() || entries.empty()) return;
  // The root's children matched to the entries, in order: each child to the
  // next entry of its name.
  const std::vector<std::uint32_t> children = product.nodes[0].children;
  std::vector<std::int64_t> nodeOf(entries.size(), -1);   // entry -> product node
  std::vector<std::int64_t> entryOf(children.size(), -1);  // child -> entry
  std::size_t cursor = 0;
  bool nests = false;
  for (std::size_t c = 0; c < children.size() && cursor < entries.size(); ++c) {
    if (children[c] >= product.nodes.size()) return;  // the builder's check says what is wrong
    const std::string& name = product.nodes[children[c]].name;
    std::size_t e = cursor;
    while (e < entries.size() && entries[e].name != name) ++e;
    if (e == entries.size()) continue;
    nodeOf[e] = children[c];
    entryOf[c] = static_cast<std::int64_t>(e);
    cursor = e + 1;
    nests = nests || (entries[e].group && entries[e].owner >= 0);
  }
  if (!nests) return;
  std::vector<std::uint32_t> top;
  top.reserve(children.size());
  for (std::size_t c = 0; c < children.size(); ++c) {
    const std::int64_t e = entryOf[c];
    const std::int64_t owner = e >= 0 && entries[e].group ? entries[e].owner : -1;
    if (owner < 0) {
      top.push_back(children[c]);
      continue;
    }
    if (nodeOf[owner] < 0) {
      // The object has no face of its own: its node, left out by the
      // reader, comes back to hold its groups.
      PELMWebMeshProduct::Node made;
      made.name = entries[owner].name;
      nodeOf[owner] = static_cast<std::int64_t>(product.nodes.size());
      top.push_back(static_cast<std::uint32_t>(product.nodes.size()));
      product.nodes.push_back(std::move(made));
      const std::string note = PELMWebMeshSceneConverter::EmptyGroupNote(entries[owner].name);
      const auto noted = std::find(product.notes.begin(), product.notes.end(), note);
      if (noted != product.notes.end()) product.notes.erase(noted);
    }
    product.nodes[static_cast<std::size_t>(nodeOf[owner])].children.push_back(children[c]);
  }
  product.nodes[0].children = std::move(top);
}
