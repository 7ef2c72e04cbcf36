// pelmweb-mesh-reader: the process in which the model parser reads one mesh
// model for the viewer (PELMWebMeshReaderProcess starts it; see
// docs/mesh-reader.md). Arguments: FORMAT CPU_SECONDS ADDRESS_SPACE_BYTES
// PARENT_PID. Descriptor 3 holds the model (a sealed memory file, whose
// size comes on the channel, descriptor 5, once it is whole), 4 the empty
// result file it fills and seals before it sends the done byte on the
// channel. The process ties itself to its parent, limits
// and confines itself (PELMWebMeshReaderSandbox), asks the parser for FORMAT
// and no other, and writes the product or its refusal into the result
// (PELMWebMeshProductCodec). Exit status: 0 when the result is written,
// kExitOutOfMemory when memory ran out, kExitSetup when it could not start
// (the reason on the standard error).
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <assimp/BaseImporter.h>
#include <assimp/Importer.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "PELMWebMeshProduct.h"
#include "PELMWebMeshProductCodec.h"
#include "PELMWebMeshReaderExit.h"
#include "PELMWebMeshReaderSandbox.h"
#include "PELMWebNoFileIOSystem.h"

namespace {

constexpr int kInputFd = 3;
constexpr int kResultFd = 4;
constexpr int kChannelFd = 5;

[[noreturn]] void OutOfMemory() { ::_exit(PELMWebMeshReaderExit::kOutOfMemory); }

[[noreturn]] void SetupFailed(const std::string& why) {
  std::fprintf(stderr, "pelmweb-mesh-reader: %s\n", why.c_str());
  ::_exit(PELMWebMeshReaderExit::kSetup);
}

// The parser's importer for each of our formats, by its own name: the
// extension alone would pick the first of two glTF importers.
const char* ImporterName(const std::string& format) {
  if (format == "stl") return "Stereolithography (STL) Importer";
  if (format == "ply") return "Stanford Polygon Library (PLY) Importer";
  if (format == "obj") return "Wavefront Object Importer";
  if (format == "gltf" || format == "glb") return "glTF2 Importer";
  return nullptr;
}

// Leaves the importer of `name` alone in `importer`: the parser then cannot
// guess another format from the content.
bool PinImporter(Assimp::Importer& importer, const char* name) {
  std::vector<Assimp::BaseImporter*> others;
  bool found = false;
  for (std::size_t i = 0; i < importer.GetImporterCount(); ++i) {
    const aiImporterDesc* info = importer.GetImporterInfo(i);
    if (info != nullptr && std::strcmp(info->mName, name) == 0 && !found)
      found = true;
    else
      others.push_back(importer.GetImporter(i));
  }
  for (Assimp::BaseImporter* other : others) {
    if (importer.UnregisterLoader(other) != aiReturn_SUCCESS) return false;
    delete other;  // no longer the importer's
  }
  return found && importer.GetImporterCount() == 1;
}

// The parser's words, without the name it gives the memory buffer.
std::string ParserError(const char* text, const std::string& format) {
  std::string error = (text != nullptr && *text != '\0') ? text : "the data cannot be read";
  const std::string magic = "$$$___magic___$$$." + format;
  for (std::size_t at; (at = error.find(magic)) != std::string::npos;) error.replace(at, magic.size(), "the model");
  return error;
}

// Every mesh has its arrays and every face names vertices of its mesh (the
// post-processing trusts them); `polygons` when some face has more than
// three corners.
bool CheckScene(const aiScene& scene, bool& polygons, std::string& error) {
  polygons = false;
  if (scene.mNumMeshes > 0 && scene.mMeshes == nullptr) {
    error = "the model's meshes are missing";
    return false;
  }
  for (unsigned int m = 0; m < scene.mNumMeshes; ++m) {
    const aiMesh* mesh = scene.mMeshes[m];
    if (mesh == nullptr || (mesh->mNumVertices > 0 && mesh->mVertices == nullptr) ||
        (mesh->mNumFaces > 0 && mesh->mFaces == nullptr)) {
      error = "a mesh of the model has no vertex positions or no faces";
      return false;
    }
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
      const aiFace& face = mesh->mFaces[f];
      if (face.mNumIndices > 0 && face.mIndices == nullptr) {
        error = "a face of the model has no vertex";
        return false;
      }
      for (unsigned int c = 0; c < face.mNumIndices; ++c) {
        if (face.mIndices[c] >= mesh->mNumVertices) {
          error = "a face of the model names vertex " + std::to_string(face.mIndices[c]) + " of a mesh of " +
                  std::to_string(mesh->mNumVertices) + " vertices";
          return false;
        }
      }
      polygons = polygons || face.mNumIndices > 3;
    }
  }
  return true;
}

PELMWebMeshProduct::Mesh ConvertMesh(const aiMesh& in, bool stl) {
  PELMWebMeshProduct::Mesh mesh;
  const float* vertices = reinterpret_cast<const float*>(in.mVertices);
  mesh.positions.assign(vertices, vertices + 3 * std::size_t{in.mNumVertices});
  mesh.indices.reserve(3 * std::size_t{in.mNumFaces});
  for (unsigned int f = 0; f < in.mNumFaces; ++f) {
    const aiFace& face = in.mFaces[f];
    if (face.mNumIndices != 3) continue;  // points and lines are left out
    mesh.indices.insert(mesh.indices.end(), face.mIndices, face.mIndices + 3);
  }
  // STL's facet normals only repeat the corners' order: the triangle set
  // makes them.
  if (mesh.indices.empty()) {
    // Points and lines alone: nothing to show.
    mesh.positions.clear();
    return mesh;
  }
  // Vertices taken three by three (all of STL): no indices needed.
  bool soup = mesh.indices.size() == in.mNumVertices;
  for (std::size_t i = 0; soup && i < mesh.indices.size(); ++i) soup = mesh.indices[i] == i;
  if (soup) mesh.indices.clear();
  if (in.mNormals != nullptr && !stl) {
    const float* normals = reinterpret_cast<const float*>(in.mNormals);
    mesh.normals.assign(normals, normals + 3 * std::size_t{in.mNumVertices});
    for (float& n : mesh.normals)
      if (!std::isfinite(n)) n = 0.f;
    mesh.binding = KORTriangleSet::NormalBinding::kPerVertex;
  }
  if (in.mColors[0] != nullptr) {
    mesh.vertexColors.resize(4 * std::size_t{in.mNumVertices});
    for (unsigned int v = 0; v < in.mNumVertices; ++v) {
      const aiColor4D& c = in.mColors[0][v];
      const float rgba[4] = {c.r, c.g, c.b, c.a};
      for (int k = 0; k < 4; ++k) {
        const float x = std::isfinite(rgba[k]) ? std::fmin(std::fmax(rgba[k], 0.f), 1.f) : 0.f;
        mesh.vertexColors[4 * v + static_cast<unsigned>(k)] = static_cast<std::uint8_t>(std::lround(x * 255.f));
      }
    }
  }
  mesh.material = static_cast<std::int32_t>(in.mMaterialIndex);
  return mesh;
}

// The product of `scene`: one mesh per parser mesh, the node tree as the
// file gives it. False when the tree is deeper or larger than the product's
// bounds.
bool ConvertScene(const aiScene& scene, bool stl, PELMWebMeshProduct& product, std::string& error) {
  for (unsigned int i = 0; i < scene.mNumMaterials; ++i) {
    PELMWebMeshProduct::Material material;
    aiString name;
    if (scene.mMaterials[i] != nullptr) {
      if (scene.mMaterials[i]->Get(AI_MATKEY_NAME, name) == aiReturn_SUCCESS) material.name = name.C_Str();
      aiColor4D color;
      if (scene.mMaterials[i]->Get(AI_MATKEY_BASE_COLOR, color) == aiReturn_SUCCESS ||
          scene.mMaterials[i]->Get(AI_MATKEY_COLOR_DIFFUSE, color) == aiReturn_SUCCESS) {
        const float rgba[4] = {color.r, color.g, color.b, color.a};
        for (int k = 0; k < 4; ++k)
          material.baseColor[static_cast<std::size_t>(k)] =
              std::isfinite(rgba[k]) ? std::fmin(std::fmax(rgba[k], 0.f), 1.f) : 0.8f;
      }
    }
    product.materials.push_back(std::move(material));
  }
  for (unsigned int m = 0; m < scene.mNumMeshes; ++m) {
    product.meshes.push_back(ConvertMesh(*scene.mMeshes[m], stl));
    if (product.meshes.back().material >= static_cast<std::int32_t>(product.materials.size()))
      product.meshes.back().material = -1;
  }
  if (scene.mRootNode == nullptr) {
    PELMWebMeshProduct::Node root;
    for (unsigned int m = 0; m < scene.mNumMeshes; ++m) root.meshes.push_back(m);
    product.nodes.push_back(std::move(root));
    return true;
  }
  // Breadth first: every node is listed after its parent.
  std::vector<const aiNode*> order{scene.mRootNode};
  for (std::size_t i = 0; i < order.size(); ++i) {
    const aiNode& in = *order[i];
    if (order.size() > PELMWebMeshProductCodec::kMaxNodes) {
      error = "the model has more than " + std::to_string(PELMWebMeshProductCodec::kMaxNodes) + " nodes";
      return false;
    }
    PELMWebMeshProduct::Node node;
    node.name = std::string(in.mName.C_Str()).substr(0, PELMWebMeshProductCodec::kMaxNameBytes);
    const aiMatrix4x4& t = in.mTransformation;
    node.matrix = {t.a1, t.a2, t.a3, t.a4, t.b1, t.b2, t.b3, t.b4, t.c1, t.c2, t.c3, t.c4, t.d1, t.d2, t.d3, t.d4};
    for (float& value : node.matrix)
      if (!std::isfinite(value)) value = 0.f;
    for (unsigned int k = 0; k < in.mNumMeshes; ++k) {
      if (in.mMeshes[k] >= scene.mNumMeshes) {
        error = "a node of the model names mesh " + std::to_string(in.mMeshes[k]) + ", which does not exist";
        return false;
      }
      node.meshes.push_back(in.mMeshes[k]);
    }
    for (unsigned int c = 0; c < in.mNumChildren; ++c) {
      if (in.mChildren[c] == nullptr) continue;
      node.children.push_back(static_cast<std::uint32_t>(order.size()));
      order.push_back(in.mChildren[c]);
    }
    product.nodes.push_back(std::move(node));
  }
  return true;
}

// Writes `block` (already laid out) or the product into the result file.
bool WriteResult(const PELMWebMeshProduct* product, const std::string& refusal) {
  const std::string refused = product == nullptr ? PELMWebMeshProductCodec::EncodeRefusal(refusal) : std::string();
  const std::size_t size = product != nullptr ? PELMWebMeshProductCodec::EncodedSize(*product) : refused.size();
  if (::ftruncate(kResultFd, static_cast<off_t>(size)) != 0) return false;
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, kResultFd, 0);
  if (mapped == MAP_FAILED) return false;
  if (product != nullptr)
    PELMWebMeshProductCodec::Encode(*product, static_cast<unsigned char*>(mapped), size);
  else
    std::memcpy(mapped, refused.data(), size);
  ::munmap(mapped, size);
  // Nobody may change the result once the viewer is told it is done.
  return ::fcntl(kResultFd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) == 0;
}

[[noreturn]] void Finish(const PELMWebMeshProduct* product, const std::string& refusal) {
  if (!WriteResult(product, refusal)) OutOfMemory();
  const char done = PELMWebMeshReaderExit::kDoneByte;
  if (::write(kChannelFd, &done, 1) != 1) ::_exit(PELMWebMeshReaderExit::kSetup);
  ::_exit(PELMWebMeshReaderExit::kWritten);
}

// The model's size, sent by the viewer once the model is whole and sealed.
std::size_t AwaitModel() {
  std::uint64_t size = 0;
  std::size_t got = 0;
  while (got < sizeof size) {
    const ssize_t n = ::read(kChannelFd, reinterpret_cast<char*>(&size) + got, sizeof size - got);
    if (n <= 0) SetupFailed("the viewer sent no model");
    got += static_cast<std::size_t>(n);
  }
  if (size == 0) SetupFailed("the viewer sent an empty model");
  return static_cast<std::size_t>(size);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_new_handler(OutOfMemory);
  // A result beyond the file-size limit fails its resize instead of killing.
  ::signal(SIGXFSZ, SIG_IGN);
  if (argc != 5) SetupFailed("usage: pelmweb-mesh-reader FORMAT CPU_SECONDS ADDRESS_SPACE_BYTES PARENT_PID");
  const std::string format = argv[1];
  const unsigned cpuSeconds = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  const std::uint64_t addressSpace = std::strtoull(argv[3], nullptr, 10);
  const pid_t parent = static_cast<pid_t>(std::strtol(argv[4], nullptr, 10));
  const char* importerName = ImporterName(format);
  std::string error;
  if (importerName == nullptr) SetupFailed("no parser for the format \"" + format + "\"");
  if (!PELMWebMeshReaderSandbox::TieToParent(parent, kChannelFd + 1, error)) SetupFailed(error);
  if (cpuSeconds == 0 || addressSpace == 0 || !PELMWebMeshReaderSandbox::Limit(cpuSeconds, addressSpace, error))
    SetupFailed(error.empty() ? "bad limits" : error);

  Assimp::Importer importer;
  importer.SetIOHandler(new PELMWebNoFileIOSystem());
  if (!PELMWebMeshReaderSandbox::Confine(kResultFd, error)) SetupFailed(error);
  if (!PinImporter(importer, importerName)) SetupFailed("the parser has no importer for " + format);
  const std::size_t size = AwaitModel();
  void* input = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, kInputFd, 0);
  if (input == MAP_FAILED) OutOfMemory();

  // From here on the model's bytes are read: nothing trusted follows.
  try {
    const aiScene* scene = importer.ReadFileFromMemory(input, size, 0, format.c_str());
    if (scene == nullptr) {
      const std::string reason = ParserError(importer.GetErrorString(), format);
      if (reason.find("bad_alloc") != std::string::npos) OutOfMemory();
      Finish(nullptr, reason);
    }
    bool polygons = false;
    if (!CheckScene(*scene, polygons, error)) Finish(nullptr, error);
    if (polygons) {
      scene = importer.ApplyPostProcessing(aiProcess_Triangulate);
      if (scene == nullptr) Finish(nullptr, ParserError(importer.GetErrorString(), format));
      if (!CheckScene(*scene, polygons, error)) Finish(nullptr, error);
    }
    PELMWebMeshProduct product;
    if (!ConvertScene(*scene, format == "stl", product, error)) Finish(nullptr, error);
    Finish(&product, std::string());
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  } catch (const std::exception& e) {
    Finish(nullptr, e.what());
  }
}
