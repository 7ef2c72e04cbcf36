// Whole processes, the way a user waits for them: `pelmweb run` of a script
// that loads one model (no picture), against minimal programs (this same
// executable, run with a mode) that read the same file
//   --minimal-parser FILE: with the model parser alone (a 1M-triangle model
//     read and its triangles counted), and
//   --minimal-read FILE: into memory (one fresh buffer, read whole).
// Models, made in a temporary folder: binary STL of 1M triangles, and the
// same surface as ASCII STL, OBJ and GLB. Each side is started, waited for and timed from start to exit;
// sides alternate, the one going first changing every round; best of each.
// Then the same with a 1024x768 picture of the binary model, one sample a
// pixel on both sides (`--samples 1`)
//   --minimal-picture OUT.png FILE[@X,Y,Z]...: the parser, a GL context of
//     its own, one frame drawn, read back and written as PNG,
// and the shipped example (examples/container-flow.xml) to its picture
// against the minimal program drawing its two models.
// Every process inherits this program's CPU affinity: run it pinned
// (taskset -c N[,M]) so that both sides get the same cores.
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchMinimalGL.h"
#include "BenchProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string gSelf;
std::string gFolder;

// The surface of `columns` x `rows` squares, two triangles each.
struct Surface {
  std::uint32_t columns, rows;
  std::uint32_t Triangles() const { return 2 * columns * rows; }
  static float Height(std::uint32_t i, std::uint32_t j) { return static_cast<float>((i * 7 + j * 13) % 17) * 0.25f; }
  template <class F>
  void EachTriangle(F&& f) const {
    for (std::uint32_t j = 0; j < rows; ++j)
      for (std::uint32_t i = 0; i < columns; ++i) {
        const float a[3] = {float(i), float(j), Height(i, j)}, b[3] = {float(i + 1), float(j), Height(i + 1, j)};
        const float c[3] = {float(i + 1), float(j + 1), Height(i + 1, j + 1)};
        const float d[3] = {float(i), float(j + 1), Height(i, j + 1)};
        f(a, b, c);
        f(a, c, d);
      }
  }
};

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

std::string BinaryStl(const Surface& s) {
  std::string out(80, ' ');
  const std::uint32_t count = s.Triangles();
  out.append(reinterpret_cast<const char*>(&count), 4);
  s.EachTriangle([&](const float* a, const float* b, const float* c) {
    const float normal[3] = {0, 0, 1};
    for (const float* v : {normal, a, b, c}) out.append(reinterpret_cast<const char*>(v), 12);
    out.append(2, '\0');
  });
  return out;
}

std::string AsciiStl(const Surface& s) {
  std::string out = "solid surface\n";
  char line[160];
  s.EachTriangle([&](const float* a, const float* b, const float* c) {
    out += "facet normal 0 0 1\n outer loop\n";
    for (const float* v : {a, b, c}) {
      std::snprintf(line, sizeof line, "  vertex %g %g %g\n", v[0], v[1], v[2]);
      out += line;
    }
    out += " endloop\nendfacet\n";
  });
  return out + "endsolid surface\n";
}

std::string Obj(const Surface& s) {
  std::string out;
  char line[96];
  for (std::uint32_t j = 0; j <= s.rows; ++j)
    for (std::uint32_t i = 0; i <= s.columns; ++i) {
      std::snprintf(line, sizeof line, "v %u %u %g\n", i, j, Surface::Height(i, j));
      out += line;
    }
  for (std::uint32_t j = 0; j < s.rows; ++j)
    for (std::uint32_t i = 0; i < s.columns; ++i) {
      const std::uint32_t a = j * (s.columns + 1) + i + 1, b = a + 1, c = b + s.columns + 1, d = c - 1;
      std::snprintf(line, sizeof line, "f %u %u %u\nf %u %u %u\n", a, b, c, a, c, d);
      out += line;
    }
  return out;
}

std::string Glb(const Surface& s) {
  std::string bin;
  const std::uint32_t vertices = (s.columns + 1) * (s.rows + 1);
  float lo[3] = {0, 0, 1e30f}, hi[3] = {float(s.columns), float(s.rows), -1e30f};
  for (std::uint32_t j = 0; j <= s.rows; ++j)
    for (std::uint32_t i = 0; i <= s.columns; ++i) {
      const float v[3] = {float(i), float(j), Surface::Height(i, j)};
      lo[2] = std::min(lo[2], v[2]);
      hi[2] = std::max(hi[2], v[2]);
      bin.append(reinterpret_cast<const char*>(v), 12);
    }
  const std::size_t indexOffset = bin.size();
  for (std::uint32_t j = 0; j < s.rows; ++j)
    for (std::uint32_t i = 0; i < s.columns; ++i) {
      const std::uint32_t a = j * (s.columns + 1) + i, b = a + 1, c = b + s.columns + 1, d = c - 1;
      const std::uint32_t t[6] = {a, b, c, a, c, d};
      bin.append(reinterpret_cast<const char*>(t), sizeof t);
    }
  char json[2048];
  std::snprintf(json, sizeof json,
                R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
                R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],)"
                R"("buffers":[{"byteLength":%zu}],"bufferViews":[{"buffer":0,"byteLength":%zu},)"
                R"({"buffer":0,"byteOffset":%zu,"byteLength":%zu}],)"
                R"("accessors":[{"bufferView":0,"componentType":5126,"count":%u,"type":"VEC3",)"
                R"("min":[%g,%g,%g],"max":[%g,%g,%g]},)"
                R"({"bufferView":1,"componentType":5125,"count":%u,"type":"SCALAR"}]})",
                bin.size(), indexOffset, indexOffset, bin.size() - indexOffset, vertices, lo[0], lo[1], lo[2], hi[0],
                hi[1], hi[2], 3 * s.Triangles());
  std::string text = json;
  while (text.size() % 4 != 0) text += ' ';
  while (bin.size() % 4 != 0) bin += '\0';
  std::string out = "glTF";
  const auto u32 = [&](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  u32(2);
  u32(static_cast<std::uint32_t>(12 + 8 + text.size() + 8 + bin.size()));
  u32(static_cast<std::uint32_t>(text.size()));
  out += "JSON";
  out += text;
  u32(static_cast<std::uint32_t>(bin.size()));
  out.append("BIN\0", 4);
  return out + bin;
}

struct Line {
  std::string name;
  double value;
  double goal;
};
std::vector<Line> gLines;

// Best seconds of `project` and `reference`, alternated over `rounds`.
bool Compare(const char* name, double goal, const std::vector<std::string>& project,
             const std::vector<std::string>& reference, int rounds = 8) {
  double best[2] = {1e30, 1e30};
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < 2; ++k) {
      const int side = (round + k) % 2;
      const double seconds = bench_process::TimeRun(side == 0 ? project : reference);
      if (seconds < 0) {
        std::printf("%s: the %s failed\n", name, side == 0 ? "project" : "reference");
        return false;
      }
      best[side] = std::min(best[side], seconds);
    }
  }
  std::printf("%s: project %.1f ms, reference %.1f ms\n", name, best[0] * 1e3, best[1] * 1e3);
  gLines.push_back({name, best[1] / best[0], goal});
  return true;
}

int MinimalParser(const char* file) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(file, 0);
  if (scene == nullptr) return 1;
  std::size_t triangles = 0;
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) triangles += scene->mMeshes[m]->mNumFaces;
  std::printf("%zu triangles\n", triangles);
  return triangles > 0 ? 0 : 1;
}

// The minimal program with a picture: each model read with the parser, its
// triangles drawn from an isometric view fitted to them at 1024x768 in a
// context of its own, the frame written as a PNG.
int MinimalPicture(const char* out, int count, char** files) {
  std::vector<float> interleaved;
  std::vector<std::uint32_t> indices;
  float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
  for (int f = 0; f < count; ++f) {
    // FILE or FILE@X,Y,Z: the model moved by that offset.
    std::string file = files[f];
    float offset[3] = {0, 0, 0};
    const std::size_t at = file.rfind('@');
    if (at != std::string::npos) {
      std::sscanf(file.c_str() + at + 1, "%f,%f,%f", &offset[0], &offset[1], &offset[2]);
      file.resize(at);
    }
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(file, aiProcess_Triangulate);
    if (scene == nullptr) return 1;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
      const aiMesh& mesh = *scene->mMeshes[m];
      // Normals per face, from the corners' order, each face's corners its own.
      for (unsigned t = 0; t < mesh.mNumFaces; ++t) {
        const aiFace& face = mesh.mFaces[t];
        if (face.mNumIndices != 3) continue;
        const aiVector3D shift(offset[0], offset[1], offset[2]);
        const aiVector3D a = mesh.mVertices[face.mIndices[0]] + shift, b = mesh.mVertices[face.mIndices[1]] + shift,
                         c = mesh.mVertices[face.mIndices[2]] + shift;
        const aiVector3D n = ((b - a) ^ (c - a)).NormalizeSafe();
        for (const aiVector3D& v : {a, b, c}) {
          indices.push_back(static_cast<std::uint32_t>(interleaved.size() / 6));
          interleaved.insert(interleaved.end(), {v.x, v.y, v.z, n.x, n.y, n.z});
          for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], v[k]), hi[k] = std::max(hi[k], v[k]);
        }
      }
    }
  }
  if (indices.empty()) return 1;
  constexpr int kWidth = 1024, kHeight = 768;
  // Isometric: a turn of 45 degrees about z, then the view tilted down.
  const float cz = std::cos(0.785398f), sz = std::sin(0.785398f), cx = std::cos(0.955317f), sx = std::sin(0.955317f);
  const float r[9] = {cz, -sz, 0, sz * cx, cz * cx, -sx, sz * sx, cz * sx, cx};  // rows
  float radius = 0;
  for (int k = 0; k < 3; ++k) radius = std::max(radius, 0.5f * (hi[k] - lo[k]));
  radius = std::max(radius * 1.8f, 1e-6f);
  const float centre[3] = {0.5f * (lo[0] + hi[0]), 0.5f * (lo[1] + hi[1]), 0.5f * (lo[2] + hi[2])};
  const float sxy[3] = {1.f / radius * kHeight / kWidth, 1.f / radius, -0.5f / radius};
  float transform[16] = {}, normal[9];
  for (int row = 0; row < 3; ++row) {
    float shift = 0;
    for (int col = 0; col < 3; ++col) {
      transform[col * 4 + row] = sxy[row] * r[row * 3 + col];
      normal[col * 3 + row] = r[row * 3 + col];
      shift -= r[row * 3 + col] * centre[col];
    }
    transform[12 + row] = sxy[row] * shift;
  }
  transform[15] = 1;
  bench_gl::MinimalDrawer drawer(kWidth, kHeight, interleaved, indices, transform, normal);
  if (!drawer.ok) return 1;
  drawer.Frame();
  return drawer.WritePng(out) ? 0 : 1;
}

int MinimalRead(const char* file) {
  const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  ::lseek(fd, 0, SEEK_SET);
  std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(size)]);
  std::size_t done = 0;
  for (ssize_t n; done < static_cast<std::size_t>(size) &&
                  (n = ::read(fd, buffer.get() + done, static_cast<std::size_t>(size) - done)) > 0;)
    done += static_cast<std::size_t>(n);
  ::close(fd);
  std::printf("%zu bytes\n", done);
  return done == static_cast<std::size_t>(size) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--minimal-parser") == 0) return MinimalParser(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--minimal-read") == 0) return MinimalRead(argv[2]);
  if (argc >= 4 && std::strcmp(argv[1], "--minimal-picture") == 0) return MinimalPicture(argv[2], argc - 3, argv + 3);
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  gSelf.assign(self, static_cast<std::size_t>(n));
  char folder[] = "/tmp/runload_bench_XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 1;
  gFolder = folder;

  const Surface big{1000, 500};
  struct Model {
    const char* name;
    const char* file;
    std::string bytes;
  } models[] = {{"stl_1m", "model.stl", BinaryStl(big)},
                {"ascii_stl_1m", "ascii.stl", AsciiStl(big)},
                {"obj_1m", "model.obj", Obj(big)},
                {"glb_1m", "model.glb", Glb(big)}};
  int failures = 0;
  for (const Model& model : models) {
    const std::string path = gFolder + "/" + model.file;
    Write(path, model.bytes);
    const std::string script = gFolder + "/" + model.name + ".xml";
    Write(script, std::string("<?xml version=\"1.0\"?>\n<Script><Load>./") + model.file + "</Load></Script>\n");
    const std::vector<std::string> run = {PELMWEB_BENCH_TOOL, "run", script, "--container-url", gFolder + "/", "-q"};
    const bool binary = std::strcmp(model.name, "stl_1m") == 0;
    failures += !Compare((std::string("run_") + model.name + "_vs_parser_program").c_str(), binary ? 1.0 : 0.9, run,
                         {gSelf, "--minimal-parser", path});
    if (binary) {
      failures += !Compare("run_stl_1m_vs_file_read_program", 0.5, run, {gSelf, "--minimal-read", path});
      std::vector<std::string> picture = run;
      // One sample per pixel, as the minimal program draws.
      picture.insert(picture.end(), {"--snapshot", gFolder + "/run.png", "--size", "1024x768", "--samples", "1"});
      failures += !Compare("run_stl_1m_picture_vs_minimal_program", 1.0, picture,
                           {gSelf, "--minimal-picture", gFolder + "/minimal.png", path}, 6);
    }
  }
  // The shipped example to its picture: the container flow (two models, a
  // command plug-in, a style and a view) against the minimal program
  // drawing the same two models.
  const std::string source = PELMWEB_BENCH_SOURCE_DIR;
  failures += !Compare("run_example_picture_vs_minimal_program", 0.9,
                       {PELMWEB_BENCH_TOOL, "run", source + "/examples/container-flow.xml", "--container-url",
                        source + "/examples/", "--snapshot", gFolder + "/example.png", "--size", "1024x768",
                        "--samples", "1", "-q"},
                       {gSelf, "--minimal-picture", gFolder + "/example-minimal.png",
                        source + "/examples/models/stepped-block.stl", source + "/examples/models/house.obj@80,0,0"});
  if (std::getenv("RUNLOAD_BENCH_KEEP") != nullptr) {
    std::printf("pictures kept in %s\n", gFolder.c_str());
  } else {
    std::system(("rm -rf '" + gFolder + "'").c_str());
  }
  std::fflush(stdout);
  for (const Line& line : gLines) std::printf("ratio %s = %.2f (goal %g)\n", line.name.c_str(), line.value, line.goal);
  return failures == 0 ? 0 : 1;
}
