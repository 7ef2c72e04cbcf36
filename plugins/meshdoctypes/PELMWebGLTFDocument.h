// PELMWebGLTFDocument: what PELMWebGLTFReader needs of a glTF 2.0 JSON text,
// as PELMWebGLTFScanner reads it: the nodes, meshes and their primitives,
// materials, accessors, buffer views, buffers and scenes, in the order of
// the file. Texts are views into the scanned JSON (raw: escapes still in
// them, `escaped` says so), valid as long as that text. Indices keep what
// the file says: kAbsent when the key is missing, kInvalid when its value is
// not a plain non-negative integer that fits 32 bits. Plain data.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

struct PELMWebGLTFDocument {
  static constexpr std::int64_t kAbsent = -1;
  static constexpr std::int64_t kInvalid = -2;

  // A string of the file: its raw text between the quotes.
  struct Text {
    std::string_view raw;
    bool present = false;
    bool escaped = false;
  };

  struct Node {
    Text name;
    // A run of `children`.
    std::uint32_t firstChild = 0;
    std::uint32_t childCount = 0;
    std::int64_t mesh = kAbsent;
    bool hasMatrix = false, hasTranslation = false, hasRotation = false, hasScale = false;
    // As the file gives them: the matrix by columns, the rotation x, y, z, w.
    float matrix[16] = {};
    float translation[3] = {};
    float rotation[4] = {};
    float scale[3] = {};
  };

  struct Primitive {
    std::int64_t position = kAbsent;
    std::int64_t normal = kAbsent;
    std::int64_t indices = kAbsent;
    std::int64_t material = kAbsent;
  };

  struct Mesh {
    Text name;
    // A run of `primitives`.
    std::uint32_t firstPrimitive = 0;
    std::uint32_t primitiveCount = 0;
  };

  struct Material {
    Text name;
    float baseColor[4] = {1.f, 1.f, 1.f, 1.f};
  };

  struct Accessor {
    std::int64_t bufferView = kAbsent;
    std::uint64_t byteOffset = 0;
    std::uint32_t componentType = 0;
    std::uint64_t count = 0;
    // Components per element: 1 (SCALAR), 2, 3, 4 (VECn), 4, 9, 16 (MATn).
    std::uint32_t components = 1;
  };

  struct BufferView {
    std::int64_t buffer = kAbsent;
    std::uint64_t byteOffset = 0;
    std::uint64_t byteLength = 0;
    std::uint64_t byteStride = 0;
  };

  struct Buffer {
    // kAbsent when the file gives none.
    std::int64_t byteLength = kAbsent;
    Text uri;
  };

  std::vector<Node> nodes;
  std::vector<std::int64_t> children;
  std::vector<Mesh> meshes;
  std::vector<Primitive> primitives;
  std::vector<Material> materials;
  std::vector<Accessor> accessors;
  std::vector<BufferView> bufferViews;
  std::vector<Buffer> buffers;
  // Each scene's nodes, a run of `sceneNodes`.
  struct Scene {
    std::uint32_t firstNode = 0;
    std::uint32_t nodeCount = 0;
  };
  std::vector<Scene> scenes;
  std::vector<std::int64_t> sceneNodes;
  std::int64_t scene = kAbsent;
  Text version;
  // The names listed under "extensionsUsed" and "extensionsRequired".
  std::vector<std::string_view> extensions;
  // Skins or animations are listed (they reach nodes and meshes of their
  // own).
  bool skinsOrAnimations = false;
};
