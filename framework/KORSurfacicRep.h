// KORSurfacicRep: a 3D representation made of graphic primitives sorted into
// element families: the faces, the edges, then ten numbered families 0 to 9.
// A sub-element index counts through the families in that order (faces
// first). The representation holds one reference per element. Reference
// counted, not thread-safe.
#pragma once

#include <array>
#include <vector>

#include "KOR3DRep.h"
#include "KORGraphicPrimitive.h"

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

 protected:
  ~KORSurfacicRep() override;

 private:
  std::vector<KORGraphicPrimitive*> _faces;
  std::vector<KORGraphicPrimitive*> _edges;
  std::array<std::vector<KORGraphicPrimitive*>, kNumberedFamilyCount> _families;
};
