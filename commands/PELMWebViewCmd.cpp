#include "PELMWebViewCmd.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

#include "KOR3DBagRep.h"
#include "KOR3DViewpoint.h"
#include "KORMathBox3f.h"
#include "KORSurfacicRep.h"
#include "KORSystem.h"
#include "KORVizCamera.h"
#include "KORVizViewer.h"
#include "PELMWebCmdManager.h"
#include "PELMWebViewerEvents.h"

KOR_IMPLEMENT_CLASS(PELMWebViewCmd, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")
KOR_DEFINE_TIE_ENTRY(KORIWebCommand, PELMWebViewCmd, KORTiePlain)

namespace {

struct Vec {
  double x, y, z;
};

// REQUIRES: `v` is not the zero vector, since its length is the divisor.
Vec Normalised(Vec v) {
  const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / n, v.y / n, v.z / n};
}

// A standard view: the direction the camera looks along and its up.
struct StandardView {
  const char* name;
  Vec sight;
  Vec up;
};

// Sights need not have unit length, but an up must never be parallel to its sight, or squaring it
// in ApplyView leaves a zero vector. Hence Top and Bottom, which look along z, take +y as up.
constexpr StandardView kViews[] = {
    {"Front", {0, 1, 0}, {0, 0, 1}},  {"Back", {0, -1, 0}, {0, 0, 1}}, {"Left", {1, 0, 0}, {0, 0, 1}},
    {"Right", {-1, 0, 0}, {0, 0, 1}}, {"Top", {0, 0, -1}, {0, 1, 0}},  {"Bottom", {0, 0, 1}, {0, 1, 0}},
    {"Iso", {-1, 1, -1}, {0, 0, 1}},
};

constexpr const char* kStyles[] = {"Shading", "ShadingWithEdges", "Wireframe", "HiddenLines"};

constexpr const char kRendering[] = "Rendering";
constexpr const char kPredefinedViews[] = "PredefinedViews";

// Compare's non-zero result counts as a match here, the reverse of strcmp.
bool Matches(const KORUnicodeString& text, const char* name) { return text.Compare(KORUnicodeString(name)) != 0; }

// The bounding box of the geometry under `rep`, bags' matrices applied.
KORMathBox3f Bounds(const KORRep* rep, int depth = 0) {
  KORMathBox3f box;
  // The depth limit ends the recursion even if the representations form a cycle; anything deeper
  // adds nothing to the box.
  if (rep == nullptr || depth > 256) return box;
  if (const auto* surface = dynamic_cast<const KORSurfacicRep*>(rep)) box.Extend(surface->GetBoundingBox());
  for (const KORRep* child : rep->GetChildren()) box.Extend(Bounds(child, depth + 1));
  // The matrix comes last, over the merged box of the children, so nested bags apply the innermost
  // matrix first.
  if (const auto* bag = dynamic_cast<const KOR3DBagRep*>(rep))
    if (const KOR4x4Matrix* matrix = bag->GetMatrix())
      return KORVizCamera::Transform(KORVizCamera::FromMatrix(*matrix), box);
  return box;
}

}  // namespace

HRESULT PELMWebViewCmd::Start(KORVizViewer* viewer, const KORUnicodeString& arguments) {
  if (viewer == nullptr) return E_FAIL;
  // sizeof counts the terminating zero, hence the - 1: "RenderingWireframe" is cut after 9
  // characters, leaving "Wireframe".
  const int renderingLength = static_cast<int>(sizeof kRendering) - 1;
  const int viewsLength = static_cast<int>(sizeof kPredefinedViews) - 1;
  if (arguments.SubString(0, renderingLength) == kRendering)
    return ApplyRenderStyle(viewer, arguments.SubString(renderingLength, arguments.GetLengthInChar()));
  if (arguments.SubString(0, viewsLength) == kPredefinedViews)
    return ApplyView(viewer, arguments.SubString(viewsLength, arguments.GetLengthInChar()));
  return E_FAIL;
}

std::vector<std::string> PELMWebViewCmd::StyleNames() { return {std::begin(kStyles), std::end(kStyles)}; }

std::vector<std::string> PELMWebViewCmd::ViewNames() {
  std::vector<std::string> names;
  for (const StandardView& v : kViews) names.emplace_back(v.name);
  return names;
}

HRESULT PELMWebViewCmd::Stop() {
  if (_manager != nullptr) _manager->AdviseEndCommand(this);
  return S_OK;
}

HRESULT PELMWebViewCmd::GetStartMode(int& mode) {
  mode = 0;
  return S_OK;
}

HRESULT PELMWebViewCmd::GetReuseMode(int& mode) {
  mode = 0;
  return S_OK;
}

HRESULT PELMWebViewCmd::SetCmdManager(PELMWebCmdManager* manager) {
  // Kept without a reference: the manager must outlive this command or be replaced by null, which
  // Stop accepts.
  _manager = manager;
  return S_OK;
}

HRESULT PELMWebViewCmd::ApplyRenderStyle(KORVizViewer* viewer, const KORUnicodeString& style) {
  if (viewer == nullptr) return E_FAIL;
  for (const char* name : kStyles) {
    if (!Matches(style, name)) continue;
    viewer->SetRenderStyle(name);
    // Sent after the style is set, so that callbacks run with the change already made.
    viewer->GetCallbackManager()->DispatchCallbacks(PELMWebViewerEvents::RENDERING_CHANGE(), nullptr, viewer);
    return S_OK;
  }
  return E_FAIL;
}

HRESULT PELMWebViewCmd::ApplyView(KORVizViewer* viewer, const KORUnicodeString& view) {
  KOR3DViewpoint* viewpoint = viewer ? viewer->GetMain3DViewpoint() : nullptr;
  if (viewpoint == nullptr) return E_FAIL;
  const StandardView* chosen = nullptr;
  for (const StandardView& v : kViews)
    if (Matches(view, v.name)) chosen = &v;
  if (chosen == nullptr) return E_FAIL;

  KORMathBox3f box = Bounds(viewpoint->GetRootRep());
  for (const KOR3DRep* rep : viewpoint->GetReps()) box.Extend(Bounds(rep));
  // Without geometry the camera frames the unit cube around the origin.
  if (box.IsEmpty()) {
    box.Extend(-1.f, -1.f, -1.f);
    box.Extend(1.f, 1.f, 1.f);
  }
  // In double: the extent of a box near the ends of the float range (a
  // binary STL may carry 3e38) overflows a float.
  const KORMathPointf& lo = box.GetMin();
  const KORMathPointf& hi = box.GetMax();
  const Vec low{lo.x, lo.y, lo.z};
  const Vec high{hi.x, hi.y, hi.z};
  for (double v : {low.x, low.y, low.z, high.x, high.y, high.z})
    if (!std::isfinite(v)) return E_FAIL;  // the camera is left as it was
  const Vec centre{(low.x + high.x) / 2.0, (low.y + high.y) / 2.0, (low.z + high.z) / 2.0};
  const double dx = high.x - low.x, dy = high.y - low.y, dz = high.z - low.z;
  double radius = std::sqrt(dx * dx + dy * dy + dz * dz) / 2.0;
  if (!(radius > 1e-6)) radius = 1.0;

  const Vec sight = Normalised(chosen->sight);
  // The up direction, made square to the sight.
  const double along = chosen->up.x * sight.x + chosen->up.y * sight.y + chosen->up.z * sight.z;
  const Vec up =
      Normalised({chosen->up.x - along * sight.x, chosen->up.y - along * sight.y, chosen->up.z - along * sight.z});
  double angle = viewpoint->GetAngle();
  if (!(angle > 1.0 && angle < 179.0)) angle = 30.0;
  double distance = radius / std::sin(angle * KORPI / 360.0);
  // The eye and the focus must be floats: a box too large to be seen whole
  // from any float position is seen from as far as a float reaches.
  const double kFarthest = 0.999 * std::numeric_limits<float>::max();
  distance = std::min(distance, kFarthest);
  for (const auto& [c, s] : {std::pair{centre.x, sight.x}, std::pair{centre.y, sight.y}, std::pair{centre.z, sight.z}})
    if (std::fabs(s) > 1e-12) distance = std::min(distance, (kFarthest - std::fabs(c)) / std::fabs(s));
  distance = std::max(distance, 1e-6);
  const Vec eye{centre.x - sight.x * distance, centre.y - sight.y * distance, centre.z - sight.z * distance};
  for (double v : {eye.x, eye.y, eye.z, distance})
    if (!(std::fabs(v) <= std::numeric_limits<float>::max())) return E_FAIL;
  const auto f = [](double v) { return static_cast<float>(v); };
  viewpoint->SetEye(KORMathPointf(f(eye.x), f(eye.y), f(eye.z)));
  viewpoint->SetSight(KORMathDirectionf(f(sight.x), f(sight.y), f(sight.z)));
  viewpoint->SetUp(KORMathDirectionf(f(up.x), f(up.y), f(up.z)));
  viewpoint->SetFocus(f(distance));
  return S_OK;
}
