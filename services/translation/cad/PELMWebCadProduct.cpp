/*
 * Walks the product tree with an explicit stack and sums index counts; a subtree named by several
 * parents is counted once per path, and indices outside `nodes` are skipped.
 */
#include "PELMWebCadProduct.h"

std::size_t PELMWebCadProduct::CountInstances() const {
  std::size_t count = 0;
  std::vector<std::uint32_t> stack(roots.begin(), roots.end());
  while (!stack.empty()) {
    const std::uint32_t index = stack.back();
    stack.pop_back();
    if (index >= nodes.size()) continue;
    const Node& node = nodes[index];
    if (node.part >= 0) ++count;
    stack.insert(stack.end(), node.children.begin(), node.children.end());
  }
  return count;
}

std::size_t PELMWebCadProduct::CountTriangles() const {
  std::size_t count = 0;
  // Parts are summed, not instances: a part shown ten times counts once.
  for (const Part& part : parts)
    for (const Patch& patch : part.patches) count += patch.indices.size() / 3;
  return count;
}
