// Selection against references measured in the same run:
//   - the selection set (Add of 100k distinct paths, 100k IsInSelection,
//     Empty) against a std::unordered_set of the same key sequences (each
//     2 or less), and its cost at 100k against 10k (12 or less), with the
//     same growth of the reference and the one against the other;
//   - parsing a path list of 100k items against 10k (12 or less);
//   - selecting and deselecting 100k paths through the selector and its
//     feedback: under 1 second, and 100k against 10k (12 or less), with the
//     growth of a plain loop that highlights the same parts on and off.
// Each comparison is printed at the end as "ratio NAME = X (goal G)".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "KORIWebPathElementUtils.h"
#include "KORListPtrKORPathElement.h"
#include "KORPathElement.h"
#include "KORPtr.h"
#include "KORViz3DViewer.h"
#include "PELMWebCSO.h"
#include "PELMWebSelector.h"
#include "PELMWebTestProduct.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Ratio {
  double value;
  double goal;
};
std::map<std::string, Ratio>& Ratios() {
  static std::map<std::string, Ratio> ratios;
  return ratios;
}
void Record(benchmark::State& state, const std::string& name, double value, double goal) {
  Ratios()[name] = Ratio{value, goal};
  state.counters[name] = value;
}

class Object final : public KORBaseUnknown {
 protected:
  ~Object() override = default;
};

// `n` distinct paths of three objects: a root, one of a thousand groups, a leaf.
struct Paths {
  std::vector<KORPtr<KORBaseUnknown>> objects;
  std::vector<KORPtr<KORPathElement>> paths;
  std::vector<std::vector<KORBaseUnknown*>> keys;
};

const Paths& ThePaths(std::size_t n) {
  static std::map<std::size_t, std::unique_ptr<Paths>> cache;
  auto& p = cache[n];
  if (p) return *p;
  p = std::make_unique<Paths>();
  auto make = [&] {
    p->objects.push_back(KORPtr<KORBaseUnknown>::Adopt(new Object()));
    return p->objects.back().Get();
  };
  KORBaseUnknown* root = make();
  std::vector<KORBaseUnknown*> groups;
  for (int g = 0; g < 1000; ++g) groups.push_back(make());
  for (std::size_t i = 0; i < n; ++i) {
    KORBaseUnknown* leaf = make();
    auto path = KORPtr<KORPathElement>::Adopt(new KORPathElement());
    KORBaseUnknown* group = groups[i % groups.size()];
    for (KORBaseUnknown* o : {root, group, leaf}) path->AddChildElement(o);
    p->paths.push_back(path);
    p->keys.push_back({root, group, leaf});
  }
  return *p;
}

struct KeyHash {
  std::size_t operator()(const std::vector<KORBaseUnknown*>& key) const {
    std::size_t h = key.size();
    for (KORBaseUnknown* o : key) h ^= std::hash<const void*>{}(o) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
  }
};

struct SetTimes {
  double add = 0, find = 0, empty = 0;
  double Total() const { return add + find + empty; }
};

SetTimes TimeCso(std::size_t n, long& sink) {
  const Paths& p = ThePaths(n);
  SetTimes t;
  auto cso = std::make_unique<PELMWebCSO>();
  Clock::time_point start = Clock::now();
  for (const auto& path : p.paths) cso->Add(path.Get());
  t.add = Seconds(start);
  start = Clock::now();
  for (const auto& path : p.paths) sink += cso->IsInSelection(path.Get());
  t.find = Seconds(start);
  start = Clock::now();
  cso->Empty();
  t.empty = Seconds(start);
  return t;
}

SetTimes TimeReference(std::size_t n, long& sink) {
  const Paths& p = ThePaths(n);
  SetTimes t;
  std::unordered_set<std::vector<KORBaseUnknown*>, KeyHash> set;
  Clock::time_point start = Clock::now();
  for (const auto& key : p.keys) set.insert(key);
  t.add = Seconds(start);
  start = Clock::now();
  for (const auto& key : p.keys) sink += static_cast<long>(set.count(key));
  t.find = Seconds(start);
  start = Clock::now();
  set.clear();
  t.empty = Seconds(start);
  return t;
}

void BM_SelectionSet(benchmark::State& state) {
  long sink = 0;
  SetTimes ours, reference, small, referenceSmall;
  ThePaths(100000);
  ThePaths(10000);
  for (auto _ : state) {
    const SetTimes o = TimeCso(100000, sink);
    const SetTimes r = TimeReference(100000, sink);
    const SetTimes s = TimeCso(10000, sink);
    const SetTimes rs = TimeReference(10000, sink);
    ours.add += o.add, ours.find += o.find, ours.empty += o.empty;
    reference.add += r.add, reference.find += r.find, reference.empty += r.empty;
    small.add += s.add, small.find += s.find, small.empty += s.empty;
    referenceSmall.add += rs.add, referenceSmall.find += rs.find, referenceSmall.empty += rs.empty;
  }

  benchmark::DoNotOptimize(sink);
  Record(state, "cso_add_vs_unordered_set", ours.add / reference.add, 2);
  Record(state, "cso_is_in_selection_vs_unordered_set", ours.find / reference.find, 2);
  Record(state, "cso_empty_vs_unordered_set", ours.empty / reference.empty, 2);
  Record(state, "cso_100k_vs_10k", ours.Total() / small.Total(), 12);
  // The reference grows faster than tenfold too (10k paths stay in the
  // processor's caches, 100k do not): our growth against its growth.
  Record(state, "unordered_set_100k_vs_10k", reference.Total() / referenceSmall.Total(), 12);
  Record(state, "cso_growth_vs_unordered_set_growth",
         (ours.Total() / small.Total()) / (reference.Total() / referenceSmall.Total()), 1);
}
BENCHMARK(BM_SelectionSet)->Unit(benchmark::kMillisecond)->Iterations(5);

// A path list of `n` name paths of the test product.
KORUnicodeString PathList(std::size_t n) {
  const char* const items[] = {"Car,!FrontAxle,!Wheel.1", "Car,!FrontAxle,!Wheel.2", "Car,!Bolt,,M6",
                               "Car,!Body,!BodyShell"};
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) text += ";!";
    text += items[i % 4];
  }
  return KORUnicodeString(text.c_str(), static_cast<int>(text.size()));
}

double TimeParse(KORIWebPathElementUtils* utils, const KORUnicodeString& text, std::size_t n) {
  KORListPtrKORPathElement* list = nullptr;
  const Clock::time_point start = Clock::now();
  utils->StringToPathElementList(text, list);
  const double t = Seconds(start);
  if (list == nullptr || static_cast<std::size_t>(list->Size()) != n) std::abort();
  for (int i = 1; i <= list->Size(); ++i) (*list)[i]->Release();
  delete list;
  return t;
}

void BM_PathListParsing(benchmark::State& state) {
  KORPtr<KORVizViewer> viewer = KORPtr<KORVizViewer>::Adopt(new KORViz3DViewer());
  PELMWebTestProduct product(viewer.Get());
  KORPtr<KORIWebPathElementUtils> utils = KORQuery<KORIWebPathElementUtils>(viewer.Get());
  const KORUnicodeString large = PathList(100000);
  const KORUnicodeString small = PathList(10000);
  double tLarge = 0, tSmall = 0;
  for (auto _ : state) {
    tLarge += TimeParse(utils.Get(), large, 100000);
    tSmall += TimeParse(utils.Get(), small, 10000);
  }
  Record(state, "path_list_100k_vs_10k", tLarge / tSmall, 12);
}
BENCHMARK(BM_PathListParsing)->Unit(benchmark::kMillisecond)->Iterations(3);

struct SelectTimes {
  double selector = 0;   // selecting and deselecting through the selector
  double reference = 0;  // highlighting each part on and off directly
};

// Selects `n` paths in one addition through a selector on a scene of `n`
// selectable parts, then deselects them all; the reference turns the
// highlight of each part on and off by hand, touching the same objects.
SelectTimes TimeSelectDeselect(std::size_t n) {
  KORPtr<KORVizViewer> viewer = KORPtr<KORVizViewer>::Adopt(new KORViz3DViewer());
  KORVizDriver driver(viewer.Get());
  std::vector<KORPtr<PELMWebTestProductNode>> nodes;
  KORListPtrKORPathElement paths;
  std::vector<KORPtr<KORPathElement>> held;
  for (std::size_t i = 0; i < n; ++i) {
    nodes.push_back(KORPtr<PELMWebTestProductNode>::Adopt(
        PELMWebTestProductNode::Make("Part", "Part", PELMWebTestProductNode::kSelectable)));
    KORRep* rep = driver.AddRep(static_cast<KORIWebName*>(nodes.back().Get()));
    nodes.back()->BindRep(rep);
    held.push_back(KORPtr<KORPathElement>::Adopt(new KORPathElement()));
    held.back()->AddChildElement(static_cast<KORIWebName*>(nodes.back().Get()));
    paths.Append(held.back().Get());
  }
  KORPtr<PELMWebSelector> selector = KORPtr<PELMWebSelector>::Adopt(new PELMWebSelector(viewer.Get()));
  PELMWebCSO cso;
  selector->SetCSO(&cso);
  SelectTimes t;
  Clock::time_point start = Clock::now();
  cso.Add(&paths);
  cso.Empty();
  t.selector = Seconds(start);
  start = Clock::now();
  for (auto& node : nodes) {
    KORRep* rep = nullptr;
    node->GetRep(rep);
    rep->SetHighlightMode(1, 0);
  }
  for (auto& node : nodes) {
    KORRep* rep = nullptr;
    node->GetRep(rep);
    rep->SetHighlightMode(0, 0);
  }
  t.reference = Seconds(start);
  selector.Reset();
  for (auto& node : nodes) node->BindRep(nullptr);
  return t;
}

void BM_SelectDeselectThroughTheSelector(benchmark::State& state) {
  SelectTimes large, small;
  int rounds = 0;
  for (auto _ : state) {
    const SelectTimes l = TimeSelectDeselect(100000);
    const SelectTimes s = TimeSelectDeselect(10000);
    large.selector += l.selector, large.reference += l.reference;
    small.selector += s.selector, small.reference += s.reference;
    ++rounds;
  }
  Record(state, "select_deselect_100k_seconds", large.selector / rounds, 1);
  Record(state, "select_deselect_100k_vs_10k", large.selector / small.selector, 12);
  // Touching 100k parts costs more than tenfold 10k by itself.
  Record(state, "highlight_loop_100k_vs_10k", large.reference / small.reference, 12);
  Record(state, "select_deselect_growth_vs_highlight_loop_growth",
         (large.selector / small.selector) / (large.reference / small.reference), 1);
}
BENCHMARK(BM_SelectDeselectThroughTheSelector)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [name, ratio] : Ratios())
    std::printf("ratio %s = %.3f (goal %g)\n", name.c_str(), ratio.value, ratio.goal);
  return 0;
}
