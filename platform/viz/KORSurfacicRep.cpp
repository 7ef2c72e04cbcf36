/*
 * Stores counted graphic primitives as faces, edges and a fixed number of numbered families, using
 * the same small helpers for all three. GetGeomElement lays one running index over them, faces
 * first, then edges, then the families in order. The triangle count and the box are worked out
 * anew on each call, from those faces that are triangle sets.
 */
#include "KORSurfacicRep.h"

#include "KORTriangleSet.h"

KOR_IMPLEMENT_CLASS(KORSurfacicRep, KORTypeOfClassImplementation, KOR3DRep, "KORNull")

namespace {

void Append(std::vector<KORGraphicPrimitive*>& family, KORGraphicPrimitive* element) {
  if (element == nullptr) return;
  element->AddRef();
  family.push_back(element);
}

// Indices start at 0, and the pointer is lent without a new reference.
KORGraphicPrimitive* At(const std::vector<KORGraphicPrimitive*>& family, int index) {
  return (index >= 0 && index < static_cast<int>(family.size())) ? family[static_cast<std::size_t>(index)] : nullptr;
}

void ReleaseAll(std::vector<KORGraphicPrimitive*>& family) {
  for (KORGraphicPrimitive* element : family) element->Release();
  family.clear();
}

bool IsFamily(int family) { return family >= 0 && family < KORSurfacicRep::kNumberedFamilyCount; }

}  // namespace

KORSurfacicRep::~KORSurfacicRep() {
  ReleaseAll(_faces);
  ReleaseAll(_edges);
  for (auto& family : _families) ReleaseAll(family);
}

void KORSurfacicRep::AddFace(KORGraphicPrimitive* face) { Append(_faces, face); }
void KORSurfacicRep::AddEdge(KORGraphicPrimitive* edge) { Append(_edges, edge); }

void KORSurfacicRep::AddFamilyElement(int family, KORGraphicPrimitive* element) {
  // An element for a family number out of range is dropped, and no reference is taken on it.
  if (IsFamily(family)) Append(_families[static_cast<std::size_t>(family)], element);
}

KORGraphicPrimitive* KORSurfacicRep::GetFace(int index) const { return At(_faces, index); }
KORGraphicPrimitive* KORSurfacicRep::GetEdge(int index) const { return At(_edges, index); }

int KORSurfacicRep::GetFamilyCount(int family) const {
  return IsFamily(family) ? static_cast<int>(_families[static_cast<std::size_t>(family)].size()) : 0;
}

KORGraphicPrimitive* KORSurfacicRep::GetFamilyElement(int family, int index) const {
  return IsFamily(family) ? At(_families[static_cast<std::size_t>(family)], index) : nullptr;
}

KORGraphicPrimitive* KORSurfacicRep::GetGeomElement(int index) const {
  if (index < 0) return nullptr;
  // Each group passed is subtracted, which makes index relative to the next one. With 3 faces, 2
  // edges and 4 elements in family 0, index 6 becomes 3 after the faces and 1 after the edges,
  // giving element 1 of family 0.
  if (index < GetFaceCount()) return GetFace(index);
  index -= GetFaceCount();
  if (index < GetEdgeCount()) return GetEdge(index);
  index -= GetEdgeCount();
  for (int family = 0; family < kNumberedFamilyCount; ++family) {
    if (index < GetFamilyCount(family)) return GetFamilyElement(family, index);
    index -= GetFamilyCount(family);
  }
  return nullptr;
}

std::size_t KORSurfacicRep::GetTriangleCount() const {
  std::size_t count = 0;
  // Faces of other kinds add nothing to the count.
  for (KORGraphicPrimitive* face : _faces)
    if (const auto* set = dynamic_cast<const KORTriangleSet*>(face)) count += set->GetTriangleCount();
  return count;
}

KORMathBox3f KORSurfacicRep::GetBoundingBox() const {
  // Edges and families do not widen the box, which stays as constructed when no face is a triangle
  // set.
  KORMathBox3f box;
  for (KORGraphicPrimitive* face : _faces)
    if (const auto* set = dynamic_cast<const KORTriangleSet*>(face)) box.Extend(set->GetBoundingBox());
  return box;
}
