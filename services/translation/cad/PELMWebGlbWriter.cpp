/*
 * Builds a tinygltf model in memory from the product and streams it as one binary file. `Write`
 * first turns parts into meshes, whose vertex and index data `AddView` appends to the single
 * shared buffer, and notes which mesh each part became. It then copies the nodes in their order,
 * so child and root indices carry over unchanged, and sets the mesh of each instance from that
 * note. Materials are shared across all parts by colour.
 */
#include "PELMWebGlbWriter.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>

namespace {

// Appends `count` values at `data` to the buffer, 4-byte aligned, and gives
// the index of the new buffer view.
int AddView(tinygltf::Model& model, const void* data, std::size_t bytes, int target) {
  std::vector<unsigned char>& buffer = model.buffers[0].data;
  while (buffer.size() % 4 != 0) buffer.push_back(0);
  tinygltf::BufferView view;
  view.buffer = 0;
  // Read after the padding, so the view starts on a multiple of 4 as its float and 32-bit index
  // data require: a buffer of 10 bytes is first filled up to 12.
  view.byteOffset = buffer.size();
  view.byteLength = bytes;
  view.target = target;
  const auto* begin = static_cast<const unsigned char*>(data);
  buffer.insert(buffer.end(), begin, begin + bytes);
  model.bufferViews.push_back(view);
  return static_cast<int>(model.bufferViews.size() - 1);
}

// Stores x, y, z triples as one accessor. glTF demands minimum and maximum for positions but not
// for normals, hence `bounds`.
int AddVec3Accessor(tinygltf::Model& model, const std::vector<float>& values, bool bounds) {
  tinygltf::Accessor accessor;
  accessor.bufferView = AddView(model, values.data(), values.size() * sizeof(float), TINYGLTF_TARGET_ARRAY_BUFFER);
  accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
  accessor.type = TINYGLTF_TYPE_VEC3;
  accessor.count = values.size() / 3;
  if (bounds) {
    // Starting from the opposite extremes lets the first vertex set both limits; i % 3 picks the
    // axis, so value 7 belongs to y of the third vertex.
    std::vector<double> low(3, std::numeric_limits<double>::max()), high(3, std::numeric_limits<double>::lowest());
    for (std::size_t i = 0; i < values.size(); ++i) {
      low[i % 3] = std::min(low[i % 3], static_cast<double>(values[i]));
      high[i % 3] = std::max(high[i % 3], static_cast<double>(values[i]));
    }
    accessor.minValues = low;
    accessor.maxValues = high;
  }
  model.accessors.push_back(accessor);
  return static_cast<int>(model.accessors.size() - 1);
}

int AddIndexAccessor(tinygltf::Model& model, const std::vector<std::uint32_t>& indices) {
  tinygltf::Accessor accessor;
  accessor.bufferView =
      AddView(model, indices.data(), indices.size() * sizeof(std::uint32_t), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
  accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
  accessor.type = TINYGLTF_TYPE_SCALAR;
  accessor.count = indices.size();
  model.accessors.push_back(accessor);
  return static_cast<int>(model.accessors.size() - 1);
}

// Gives the material of a colour, making it on first use. Colours match only when all four floats
// are equal, and the map must serve the whole model so that parts share materials.
int MaterialOf(tinygltf::Model& model, std::map<std::array<float, 4>, int>& materials,
               const std::array<float, 4>& color) {
  const auto found = materials.find(color);
  if (found != materials.end()) return found->second;
  tinygltf::Material material;
  material.name = "color" + std::to_string(materials.size());
  material.pbrMetallicRoughness.baseColorFactor = {color[0], color[1], color[2], color[3]};
  material.pbrMetallicRoughness.metallicFactor = 0.0;
  material.pbrMetallicRoughness.roughnessFactor = 0.5;
  material.doubleSided = false;
  // glTF ignores alpha in its default opaque mode, so a see-through colour needs blending.
  if (color[3] < 1.f) material.alphaMode = "BLEND";
  model.materials.push_back(material);
  const int index = static_cast<int>(model.materials.size() - 1);
  materials.emplace(color, index);
  return index;
}

// Multiples of 5 (0, 5, 10, 15) are the diagonal of a 4 by 4 matrix. The comparison is exact: a
// nearly identical placement is still written.
bool IsIdentity(const std::array<double, 16>& m) {
  for (int i = 0; i < 16; ++i)
    if (m[i] != (i % 5 == 0 ? 1.0 : 0.0)) return false;
  return true;
}

}  // namespace

bool PELMWebGlbWriter::Write(const PELMWebCadProduct& product, std::ostream& out, std::string& why) {
  tinygltf::Model model;
  model.asset.version = "2.0";
  model.asset.generator = "PELMWebGroup translation service";
  tinygltf::Value::Object extras;
  extras["lengthUnit"] = tinygltf::Value(std::string("millimetre"));
  extras["fileUnit"] = tinygltf::Value(product.fileUnit);
  model.asset.extras = tinygltf::Value(extras);
  // `AddView` writes to buffer 0, which has to exist before the first patch is added.
  model.buffers.emplace_back();

  std::map<std::array<float, 4>, int> materials;
  // Mesh and part numbers drift apart once a part is skipped: if part 0 has no triangles, part 1
  // becomes mesh 0. The value -1 marks a part without a mesh.
  std::vector<int> meshOfPart(product.parts.size(), -1);
  for (std::size_t p = 0; p < product.parts.size(); ++p) {
    const PELMWebCadProduct::Part& part = product.parts[p];
    tinygltf::Mesh mesh;
    mesh.name = part.name;
    for (const PELMWebCadProduct::Patch& patch : part.patches) {
      // glTF allows no accessor with a count of 0, so an empty patch must not become a primitive.
      if (patch.indices.empty()) continue;
      tinygltf::Primitive primitive;
      primitive.mode = TINYGLTF_MODE_TRIANGLES;
      primitive.attributes["POSITION"] = AddVec3Accessor(model, patch.positions, true);
      primitive.attributes["NORMAL"] = AddVec3Accessor(model, patch.normals, false);
      primitive.indices = AddIndexAccessor(model, patch.indices);
      primitive.material = MaterialOf(model, materials, patch.color);
      mesh.primitives.push_back(primitive);
    }
    // A part without triangles shows nothing: its instances stay as names.
    if (mesh.primitives.empty()) continue;
    model.meshes.push_back(mesh);
    meshOfPart[p] = static_cast<int>(model.meshes.size() - 1);
  }

  for (const PELMWebCadProduct::Node& source : product.nodes) {
    tinygltf::Node node;
    node.name = source.name;
    if (!IsIdentity(source.matrix)) {
      // glTF keeps matrices by columns.
      node.matrix.resize(16);
      // Transposes rows into columns: the x translation at source index 3 moves to index 12.
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) node.matrix[static_cast<std::size_t>(c * 4 + r)] = source.matrix[static_cast<std::size_t>(r * 4 + c)];
    }
    for (std::uint32_t child : source.children) node.children.push_back(static_cast<int>(child));
    // A part without a mesh passes on its -1, which tinygltf takes as no mesh, so the node is
    // still written with its name and children.
    if (source.part >= 0 && static_cast<std::size_t>(source.part) < meshOfPart.size())
      node.mesh = meshOfPart[static_cast<std::size_t>(source.part)];
    model.nodes.push_back(node);
  }
  tinygltf::Scene scene;
  for (std::uint32_t root : product.roots) scene.nodes.push_back(static_cast<int>(root));
  model.scenes.push_back(scene);
  model.defaultScene = 0;

  tinygltf::TinyGLTF writer;
  // The two flags ask for compact JSON and the binary container. The stream is tested as well, as
  // a failed write may show only in its state.
  if (!writer.WriteGltfSceneToStream(&model, out, false, true) || !out) {
    why = "the GLB could not be written";
    return false;
  }
  return true;
}
