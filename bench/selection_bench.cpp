// Selection against references measured in the same run:
//   - the selection set (Add of 100k distinct paths, 100k IsInSelection,
//     Empty, Empty heard by a listener) against a std::unordered_set of the
//     same key sequences (at least half its speed each), and its growth from
//     10k to 100k against the reference's own growth in the same run (at
//     most 1.2 times it);
//   - parsing a path list: the speed per item at 100k items over the speed
//     per item at 10k (at most 1.2 times slower);
//   - selecting and deselecting 100k paths through the selector and its
//     feedback, against a plain loop that highlights the same parts on and
//     off, and the growth of both from 10k to 100k.
// The two sides alternate, the one going first changing every round. Each
// comparison is printed at the end as "ratio NAME = X (goal G)": the
// project's speed over the reference's, at least G.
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

// With `heard`, one listener hears the set's removals (as the selector
// does), so that Empty makes its event.
SetTimes TimeCso(std::size_t n, long& sink, bool heard = false) {
  const Paths& p = ThePaths(n);
  SetTimes t;
  auto cso = std::make_unique<PELMWebCSO>();
  if (heard)
    cso->AddCallback(
        PELMWebCSO::REMOVE_ELEMENT(), [&sink](const char*, void*, KORNotification*, void*, KORCallback) { ++sink; },
        nullptr);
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
  SetTimes ours, reference, small, referenceSmall, heard;
  ThePaths(100000);
  ThePaths(10000);
  bool csoFirst = true;
  for (auto _ : state) {
    SetTimes o, r, s, rs, h;
    if (csoFirst) {
      o = TimeCso(100000, sink), r = TimeReference(100000, sink);
      s = TimeCso(10000, sink), rs = TimeReference(10000, sink);
      h = TimeCso(100000, sink, true);
    } else {
      h = TimeCso(100000, sink, true);
      r = TimeReference(100000, sink), o = TimeCso(100000, sink);
      rs = TimeReference(10000, sink), s = TimeCso(10000, sink);
    }
    heard.empty += h.empty;
    csoFirst = !csoFirst;
    ours.add += o.add, ours.find += o.find, ours.empty += o.empty;
    reference.add += r.add, reference.find += r.find, reference.empty += r.empty;
    small.add += s.add, small.find += s.find, small.empty += s.empty;
    referenceSmall.add += rs.add, referenceSmall.find += rs.find, referenceSmall.empty += rs.empty;
  }

  benchmark::DoNotOptimize(sink);
  Record(state, "cso_add_vs_unordered_set", reference.add / ours.add, 0.5);
  Record(state, "cso_is_in_selection_vs_unordered_set", reference.find / ours.find, 0.5);
  Record(state, "cso_empty_vs_unordered_set", reference.empty / ours.empty, 0.5);
  // The same Empty with a listener, which gets the event listing the paths.
  Record(state, "cso_empty_heard_vs_unordered_set", reference.empty / heard.empty, 0.5);
  // The reference grows faster than tenfold too (10k paths stay in the
  // processor's caches, 100k do not): its growth over ours, at most 1.2
  // times.
  std::printf("growth from 10k to 100k paths: selection set %.2f, unordered set %.2f\n",
              ours.Total() / small.Total(), reference.Total() / referenceSmall.Total());
  Record(state, "cso_growth_vs_unordered_set_growth",
         (reference.Total() / referenceSmall.Total()) / (ours.Total() / small.Total()), 1 / 1.2);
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
  bool largeFirst = true;
  for (auto _ : state) {
    if (largeFirst) {
      tLarge += TimeParse(utils.Get(), large, 100000);
      tSmall += TimeParse(utils.Get(), small, 10000);
    } else {
      tSmall += TimeParse(utils.Get(), small, 10000);
      tLarge += TimeParse(utils.Get(), large, 100000);
    }
    largeFirst = !largeFirst;
  }
  // Speed per item at 100k over speed per item at 10k.
  Record(state, "path_list_100k_vs_10k_per_item", (10 * tSmall) / tLarge, 1 / 1.2);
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
    // Each call times both sides, the selector first; the sizes alternate.
    SelectTimes l, s;
    if (rounds % 2 == 0)
      l = TimeSelectDeselect(100000), s = TimeSelectDeselect(10000);
    else
      s = TimeSelectDeselect(10000), l = TimeSelectDeselect(100000);
    large.selector += l.selector, large.reference += l.reference;
    small.selector += s.selector, small.reference += s.reference;
    ++rounds;
  }
  std::printf("select and deselect 100k: selector %.3f s, highlight loop %.3f s; growth from 10k: %.2f and %.2f\n",
              large.selector / rounds, large.reference / rounds, large.selector / small.selector,
              large.reference / small.reference);
  // Touching 100k parts costs more than tenfold 10k by itself: the loop's
  // growth over the selector's.
  Record(state, "select_deselect_growth_vs_highlight_loop_growth",
         (large.reference / small.reference) / (large.selector / small.selector), 1);
}
BENCHMARK(BM_SelectDeselectThroughTheSelector)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [name, ratio] : Ratios())
    std::printf("ratio %s = %.2f (goal %.2f)\n", name.c_str(), ratio.value, ratio.goal);
  return 0;
}
