// PELMWebXMLSearch::Start with the patterns "All" and "All", "TagIs", "Part"
// on trees of 10,000 and 100,000 elements of one shape (each element has four
// children, tags alternating "Part" and "Note", so the tree also gets deeper
// as it grows). Reported:
//   ns_per_element_10k, ns_per_element_100k   Start's time per element
//   per_element_ratio   the second over the first (about 1 when linear)
//   vs_tree_copy        Start's time on the large tree over one deep copy of
//                       that tree, measured in the same run
//   copy_per_element_ratio  the same ratio as per_element_ratio for that
//                       copy, which is linear: what the memory of a tree ten
//                       times larger costs by itself
//   scaling_vs_copy     per_element_ratio / copy_per_element_ratio (about 1
//                       or below: the search grows no faster than a linear
//                       walk of the same trees; a quadratic one would give 10)
// Start copies the results; reading them back with Next is not measured (a
// result holds its subtree, so reading every result of "All" is not linear).
#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include "KORLightXmlElement.h"
#include "PELMWebXMLSearch.h"

namespace {

using Clock = std::chrono::steady_clock;

// A tree of `count` elements, filled level by level, four children each.
std::unique_ptr<KORLightXmlElement> Tree(int count) {
  auto root = std::make_unique<KORLightXmlElement>(KORUnicodeString("Part"));
  std::deque<KORLightXmlElementItf*> open{root.get()};
  for (int made = 1; made < count;) {
    KORLightXmlElementItf* parent = open.front();
    open.pop_front();
    for (int k = 0; k < 4 && made < count; ++k, ++made) {
      KORLightXmlElement child{KORUnicodeString(made % 2 ? "Part" : "Note")};
      child.SetAttributeValue("id", std::to_string(made).c_str());
      open.push_back(parent->AddChild(child));
    }
  }
  return root;
}

template <typename F>
double BestSeconds(F&& f) {
  double best = 1e30;
  for (int round = 0; round < 5; ++round) {
    const auto start = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

double StartSeconds(PELMWebXMLSearch& search, const KORLightXmlElement& root) {
  return BestSeconds([&] { benchmark::DoNotOptimize(search.Start(root)); });
}

void Run(benchmark::State& state, bool tagIs) {
  const auto small = Tree(10000);
  const auto large = Tree(100000);
  PELMWebXMLSearch search;
  if (tagIs)
    search.Set("All", "TagIs", "Part", nullptr);
  else
    search.Set("All", nullptr);
  double smallTime = 0, largeTime = 0, copyTime = 0, smallCopyTime = 0;
  for (auto _ : state) {
    smallTime = StartSeconds(search, *small);
    largeTime = StartSeconds(search, *large);
    copyTime = BestSeconds([&] { benchmark::DoNotOptimize(KORLightXmlElement(*large)); });
    smallCopyTime = BestSeconds([&] { benchmark::DoNotOptimize(KORLightXmlElement(*small)); });
    state.SetIterationTime(largeTime);
  }
  state.counters["ns_per_element_10k"] = smallTime / 10000 * 1e9;
  state.counters["ns_per_element_100k"] = largeTime / 100000 * 1e9;
  state.counters["per_element_ratio"] = (largeTime / 100000) / (smallTime / 10000);
  state.counters["vs_tree_copy"] = largeTime / copyTime;
  state.counters["copy_per_element_ratio"] = (copyTime / 100000) / (smallCopyTime / 10000);
  state.counters["scaling_vs_copy"] = state.counters["per_element_ratio"] / state.counters["copy_per_element_ratio"];
}

void BM_XMLSearchAll(benchmark::State& state) { Run(state, false); }
void BM_XMLSearchAllTagIs(benchmark::State& state) { Run(state, true); }
BENCHMARK(BM_XMLSearchAll)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_XMLSearchAllTagIs)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
