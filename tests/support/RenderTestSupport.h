// Helpers of the renderer's tests: a renderer that skips the test when the
// machine has no EGL display, box models, and measures of pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "KOR3DBagRep.h"
#include "KORPtr.h"
#include "KORSurfacicRep.h"
#include "KORTriangleSet.h"
#include "KORVizRenderer.h"

namespace render_test {

// The renderer shared by a test program: opened once; a machine without an
// EGL display skips the tests that draw.
inline KORVizRenderer* SharedRenderer(std::string& why) {
  static KORVizRenderer* renderer = [] {
    auto* made = new KORVizRenderer();
    made->Open();
    return made;
  }();
  why = renderer->GetError();
  return renderer->IsOpen() ? renderer : nullptr;
}

#define RENDER_TEST_RENDERER(name)                                                           \
  std::string name##Why;                                                                     \
  KORVizRenderer* name = render_test::SharedRenderer(name##Why);                             \
  if (name == nullptr) {                                                                     \
    if (name##Why.rfind("no EGL display", 0) == 0) GTEST_SKIP() << "skipped: " << name##Why; \
    FAIL() << "the renderer does not open: " << name##Why;                                   \
  }

// A box from `lo` to `hi`: twelve indexed triangles, without normals.
inline KORPtr<KORTriangleSet> Box(float x0, float y0, float z0, float x1, float y1, float z1) {
  std::vector<float> p;
  for (int i = 0; i < 8; ++i) {
    p.push_back(i & 1 ? x1 : x0);
    p.push_back(i & 2 ? y1 : y0);
    p.push_back(i & 4 ? z1 : z0);
  }
  // Faces outwards: -x, +x, -y, +y, -z, +z.
  std::vector<std::uint32_t> t = {0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5, 0, 1, 5, 0, 5, 4,
                                  2, 6, 7, 2, 7, 3, 0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6};
  return KORTriangleSet::Create(std::move(p), std::move(t), {}, KORTriangleSet::NormalBinding::kNone);
}

// A surfacic representation of one box, put under `parent`; borrowed.
inline KORSurfacicRep* AddBox(KORRep* parent, float x0, float y0, float z0, float x1, float y1, float z1) {
  auto rep = KORPtr<KORSurfacicRep>::Adopt(new KORSurfacicRep());
  KORPtr<KORTriangleSet> set = Box(x0, y0, z0, x1, y1, z1);
  rep->AddFace(set.Get());
  parent->AddChild(rep.Get());
  return rep.Get();
}

// A bag placed by a translation, put under `parent`; borrowed.
inline KOR3DBagRep* AddBag(KORRep* parent, float dx, float dy, float dz) {
  auto bag = KORPtr<KOR3DBagRep>::Adopt(new KOR3DBagRep());
  KOR4x4Matrix m;
  m.Set(0, 3, dx);
  m.Set(1, 3, dy);
  m.Set(2, 3, dz);
  bag->SetMatrix(m);
  parent->AddChild(bag.Get());
  return bag.Get();
}

inline bool Is(const std::uint8_t* p, KORVizRenderer::Colour c) { return p[0] == c.r && p[1] == c.g && p[2] == c.b; }
inline bool IsBackground(const std::uint8_t* p) { return Is(p, KORVizRenderer::kBackground); }
// The hue of the highlight colour, lit to any brightness.
inline bool IsHighlightHue(const std::uint8_t* p) {
  return p[0] > 80 && p[1] * 10 > p[0] * 4 && p[1] < p[0] && p[2] < p[0] / 5;
}
inline bool IsSurfaceHue(const std::uint8_t* p) { return !IsBackground(p) && p[2] > p[1] && p[1] > p[0]; }

// What a picture shows apart from the background: the fraction of its
// pixels and their bounding rectangle.
struct Coverage {
  double fraction = 0;
  int left = -1, top = -1, right = -1, bottom = -1;  // inclusive; -1 when nothing
  double centreX() const { return (left + right + 1) / 2.0; }
  double centreY() const { return (top + bottom + 1) / 2.0; }
};

inline Coverage Measure(const KORVizRenderer::Image& image) {
  Coverage c;
  long long count = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      if (IsBackground(image.At(x, y))) continue;
      ++count;
      if (c.left < 0 || x < c.left) c.left = x;
      if (x > c.right) c.right = x;
      if (c.top < 0) c.top = y;
      c.bottom = y;
    }
  c.fraction = static_cast<double>(count) / (static_cast<double>(image.width) * image.height);
  return c;
}

}  // namespace render_test
