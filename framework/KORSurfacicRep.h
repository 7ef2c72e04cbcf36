// KORSurfacicRep: a 3D representation made of graphic primitives sorted into
// element families: the faces, the edges, then ten numbered families 0 to 9.
// A sub-element index counts through the families in that order (faces
// first). Faces that are triangle sets (KORTriangleSet) carry the geometry:
// the representation sums their triangles and bounding boxes. The
// representation holds one reference per element. Reference counted, not
// thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "KOR3DRep.h"
#include "KORGraphicPrimitive.h"
#include "KORMathBox3f.h"

class KOR_EXPORT KORSurfacicRep : public KOR3DRep {
  KOR_DECLARE_CLASS(KORSurfacicRep)
 public:
  static constexpr int kNumberedFamilyCount = 10;

  KORSurfacicRep() = default;

  // Appending elements (null is ignored); each takes a reference.
  void AddFace(KORGraphicPrimitive* face);
  void AddEdge(KORGraphicPrimitive* edge);
  // REQUIRES nothing: a family outside 0 to 9 is ignored.
  void AddFamilyElement(int family, KORGraphicPrimitive* element);

  // Counts and accessors of each family; indices from 0, null out of range.
  int GetFaceCount() const { return static_cast<int>(_faces.size()); }
  KORGraphicPrimitive* GetFace(int index) const;
  int GetEdgeCount() const { return static_cast<int>(_edges.size()); }
  KORGraphicPrimitive* GetEdge(int index) const;
  // 0 for a family outside 0 to 9.
  int GetFamilyCount(int family) const;
  KORGraphicPrimitive* GetFamilyElement(int family, int index) const;

  // The element of sub-element index `index`, counted through the families in
  // order; null when the index lies beyond them all or is negative.
  KORGraphicPrimitive* GetGeomElement(int index) const;

  // The geometry of the faces that are triangle sets: the sum of their
  // triangle counts (0 when there are none) and the union of their bounding
  // boxes (empty when there are none).
  std::size_t GetTriangleCount() const;
  KORMathBox3f GetBoundingBox() const;

 protected:
  ~KORSurfacicRep() override;

 private:
  std::vector<KORGraphicPrimitive*> _faces;
  std::vector<KORGraphicPrimitive*> _edges;
  std::array<std::vector<KORGraphicPrimitive*>, kNumberedFamilyCount> _families;
};
