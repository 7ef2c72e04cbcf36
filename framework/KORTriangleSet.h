// KORTriangleSet: a graphic primitive holding a whole triangle mesh in flat
// arrays: vertex positions (x, y, z per vertex), optional vertex indices
// (three per triangle; without them the vertices are taken three by three),
// optional normals (one per vertex or one per triangle), and the bounding box
// of the vertices the triangles use, and how it is coloured (a colour of its
// own, colours per vertex, or neither: the viewer's). One object holds any
// number of triangles. Immutable once its maker has coloured it and handed
// it out; reference counted. Reading a set from
// several threads is safe, since nothing changes it after creation.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "KORGraphicPrimitive.h"
#include "KORMathBox3f.h"
#include "KORMathPointf.h"
#include "KORPtr.h"

class KOR_EXPORT KORTriangleSet : public KORGraphicPrimitive {
  KOR_DECLARE_CLASS(KORTriangleSet)
 public:
  // What the normals array holds.
  enum class NormalBinding { kNone, kPerVertex, kPerTriangle };

  // Makes a set from its arrays, which it takes over. Gives null, making
  // nothing, when they disagree: a positions array that is not whole
  // vertices, an index array that is not whole triangles or names a vertex
  // beyond the positions, no indices and a vertex count that is not a
  // multiple of three, a normals array whose size does not match `binding`
  // (empty for kNone, 3 per vertex or 3 per triangle), a position that is not
  // a finite number, or no triangle at all. With kPerTriangle and no normals
  // the set makes them: one unit normal per triangle from the order of its
  // corners (counter-clockwise seen from the side it faces; zero for a
  // degenerate triangle), in the same pass as its bounding box.
  static KORPtr<KORTriangleSet> Create(std::vector<float> positions, std::vector<std::uint32_t> indices,
                                       std::vector<float> normals, NormalBinding binding);
  // The same with the positions in a buffer made elsewhere (`floatCount`
  // floats at `positions`), which the set adopts instead of copying: it
  // calls `release(positions)` when it goes, or at once when it makes
  // nothing. Null `positions` or `release` make nothing (and release
  // nothing). REQUIRES: `release` stays callable while the set lives.
  static KORPtr<KORTriangleSet> CreateAdopting(float* positions, std::size_t floatCount, void (*release)(float*),
                                               std::vector<std::uint32_t> indices, std::vector<float> normals,
                                               NormalBinding binding);
  // The same with all three arrays lying in memory that `owner` keeps alive
  // (a mapped file, a buffer shared with others): the set reads them where
  // they are, copying none, and holds `owner` while it lives (letting go of
  // it at once when it makes nothing). The arrays are checked as Create
  // checks its own; only the normals it makes (kPerTriangle, none given)
  // are its own. Null `owner` makes nothing. REQUIRES: nobody changes the
  // arrays while `owner` is held.
  static KORPtr<KORTriangleSet> CreateAdopting(std::shared_ptr<const void> owner, std::span<const float> positions,
                                               std::span<const std::uint32_t> indices, std::span<const float> normals,
                                               NormalBinding binding);

  std::size_t GetVertexCount() const { return _positions.size() / 3; }
  std::size_t GetTriangleCount() const { return _triangleCount; }
  // Positions, three floats per vertex.
  std::span<const float> GetPositions() const { return _positions; }
  // Three vertex indices per triangle; empty when the vertices are taken
  // three by three.
  std::span<const std::uint32_t> GetIndices() const { return _indices; }
  NormalBinding GetNormalBinding() const { return _binding; }
  // Three floats per vertex or per triangle (see GetNormalBinding); empty
  // for kNone.
  std::span<const float> GetNormals() const { return _normals; }
  // The box of the vertices that the triangles use; never empty.
  const KORMathBox3f& GetBoundingBox() const { return _box; }

  // Colouring, set by the maker before the set is handed out or drawn. The
  // set's own colour: linear red, green, blue and alpha from 0 to 1 (values
  // outside are clamped when drawn).
  void SetColour(const std::array<float, 4>& rgba) {
    _colour = rgba;
    _hasColour = true;
  }
  bool HasColour() const { return _hasColour; }
  // (0.8, 0.8, 0.8, 1) when the set has no colour of its own.
  const std::array<float, 4>& GetColour() const { return _colour; }
  // Colours per vertex: red, green, blue and alpha from 0 to 255, four per
  // vertex; they win over the set's own colour. False, changing nothing, for
  // an array of another size (empty clears them).
  bool SetVertexColours(std::vector<std::uint8_t> rgba);
  const std::vector<std::uint8_t>& GetVertexColours() const { return _vertexColours; }

  // The three corners of triangle `triangle` (from 0). False, leaving
  // `corners` alone, when it is out of range.
  bool GetTriangle(std::size_t triangle, KORMathPointf corners[3]) const;

 protected:
  ~KORTriangleSet() override = default;

 private:
  KORTriangleSet() = default;
  static KORPtr<KORTriangleSet> Make(std::shared_ptr<const void> owner, std::span<const float> positions,
                                     std::span<const std::uint32_t> indices, std::span<const float> normals,
                                     NormalBinding binding);

  std::shared_ptr<const void> _owner;  // what keeps the arrays below alive
  std::span<const float> _positions;
  std::span<const std::uint32_t> _indices;
  std::span<const float> _normals;
  std::vector<float> _madeNormals;  // the normals the set made itself, when it did
  NormalBinding _binding = NormalBinding::kNone;
  std::size_t _triangleCount = 0;
  KORMathBox3f _box;
  std::array<float, 4> _colour{0.8f, 0.8f, 0.8f, 1.f};
  bool _hasColour = false;
  std::vector<std::uint8_t> _vertexColours;
};
