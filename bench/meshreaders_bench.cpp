// Our own mesh readers against the file read alone and against the model
// parser, on a binary STL model of one million triangles (50 MB) kept in a
// temporary file, and on the same surface as ASCII STL and binary PLY:
// - stl_reader_vs_file_read: the binary STL reader reading the file in
//   blocks of 1 MiB (one block buffer, reused) into its triangle arrays,
//   against reading the file whole into one fresh buffer; both sides'
//   fresh arrays get the same large-page hint;
// - stl_reader_vs_parser, ascii_stl_reader_vs_parser, ply_reader_vs_parser,
//   obj_reader_vs_parser: our reader on the bytes in memory against the
//   parser reading the same bytes from memory (the OBJ model as exporters
//   write it: the grid's vertices once, then its triangles' indices).
// Sides alternate, the one going first changing every round; best round
// of each. Pin the program to one core (taskset -c N) on a loaded machine.
#include <assimp/scene.h>
#include <fcntl.h>
#include <unistd.h>

#include <assimp/Importer.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "BenchRatio.h"
#include "PELMWebBinarySTLReader.h"
#include "PELMWebHugePages.h"
#include "PELMWebMeshReaders.h"

namespace {

constexpr std::uint32_t kColumns = 1000, kRows = 500;  // two triangles a square
constexpr std::uint32_t kTriangles = 2 * kColumns * kRows;

float Height(std::uint32_t i, std::uint32_t j) { return static_cast<float>((i * 7 + j * 13) % 17) * 0.25f; }

// Calls `f` with the three corners of each triangle of the surface.
template <class F>
void EachTriangle(F&& f) {
  for (std::uint32_t j = 0; j < kRows; ++j)
    for (std::uint32_t i = 0; i < kColumns; ++i) {
      const float a[3] = {float(i), float(j), Height(i, j)}, b[3] = {float(i + 1), float(j), Height(i + 1, j)};
      const float c[3] = {float(i + 1), float(j + 1), Height(i + 1, j + 1)};
      const float d[3] = {float(i), float(j + 1), Height(i, j + 1)};
      f(a, b, c);
      f(a, c, d);
    }
}

const std::string& BinaryStl() {
  static const std::string bytes = [] {
    std::string out(80, ' ');
    out.append(reinterpret_cast<const char*>(&kTriangles), 4);
    out.reserve(84 + 50 * std::size_t{kTriangles});
    EachTriangle([&](const float* a, const float* b, const float* c) {
      const float normal[3] = {0, 0, 1};
      for (const float* v : {normal, a, b, c}) out.append(reinterpret_cast<const char*>(v), 12);
      out.append(2, '\0');
    });
    return out;
  }();
  return bytes;
}

const std::string& AsciiStl() {
  static const std::string text = [] {
    std::string out = "solid surface\n";
    char line[160];
    EachTriangle([&](const float* a, const float* b, const float* c) {
      out += "facet normal 0 0 1\n outer loop\n";
      for (const float* v : {a, b, c}) {
        std::snprintf(line, sizeof line, "  vertex %g %g %g\n", v[0], v[1], v[2]);
        out += line;
      }
      out += " endloop\nendfacet\n";
    });
    return out + "endsolid surface\n";
  }();
  return text;
}

const std::string& BinaryPly() {
  static const std::string bytes = [] {
    const std::uint32_t vertices = (kColumns + 1) * (kRows + 1);
    std::string out = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(vertices) +
                      "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
                      std::to_string(kTriangles) + "\nproperty list uchar int vertex_indices\nend_header\n";
    for (std::uint32_t j = 0; j <= kRows; ++j)
      for (std::uint32_t i = 0; i <= kColumns; ++i) {
        const float v[3] = {float(i), float(j), Height(i, j)};
        out.append(reinterpret_cast<const char*>(v), 12);
      }
    for (std::uint32_t j = 0; j < kRows; ++j)
      for (std::uint32_t i = 0; i < kColumns; ++i) {
        const std::int32_t a = static_cast<std::int32_t>(j * (kColumns + 1) + i), b = a + 1,
                           c = b + static_cast<std::int32_t>(kColumns + 1), d = c - 1;
        const std::int32_t faces[2][3] = {{a, b, c}, {a, c, d}};
        for (const auto& face : faces) {
          out += '\3';
          out.append(reinterpret_cast<const char*>(face), 12);
        }
      }
    return out;
  }();
  return bytes;
}

const std::string& Obj() {
  static const std::string text = [] {
    std::string out;
    char line[96];
    for (std::uint32_t j = 0; j <= kRows; ++j)
      for (std::uint32_t i = 0; i <= kColumns; ++i) {
        std::snprintf(line, sizeof line, "v %u %u %g\n", i, j, Height(i, j));
        out += line;
      }
    for (std::uint32_t j = 0; j < kRows; ++j)
      for (std::uint32_t i = 0; i < kColumns; ++i) {
        const std::uint32_t a = j * (kColumns + 1) + i + 1, b = a + 1, c = b + kColumns + 1, d = c - 1;
        std::snprintf(line, sizeof line, "f %u %u %u\nf %u %u %u\n", a, b, c, a, c, d);
        out += line;
      }
    return out;
  }();
  return text;
}

// The binary model in a temporary file, removed at exit (its name kept
// where the end of the process does not destroy it first).
const std::string& ModelFile() {
  static char name[] = "/tmp/meshreaders_bench_XXXXXX";
  static const std::string path = [] {
    const int fd = ::mkstemp(name);
    const std::string& bytes = BinaryStl();
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::close(fd);
    std::atexit([] { ::unlink(name); });
    return std::string(name);
  }();
  return path;
}

// Our reader on the file, block by block; the triangles read.
std::size_t ReadFileWithReader() {
  static char block[1 << 20];
  const int fd = ::open(ModelFile().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t got = 0;
  char header[PELMWebBinarySTLReader::kHeaderSize];
  PELMWebBinarySTLReader reader;
  std::string error;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (::pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
      reader.Start(header, static_cast<std::uint64_t>(size), error)) {
    ::lseek(fd, sizeof header, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;) reader.Feed(block, static_cast<std::size_t>(n));
    PELMWebMeshProduct product;
    if (reader.Finish(product, error)) got = product.meshes[0].positions.size() / 9;
  }
  ::close(fd);
  return got;
}

// The file read whole into one fresh buffer; its first byte.
std::size_t ReadFileWhole() {
  const int fd = ::open(ModelFile().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  ::lseek(fd, 0, SEEK_SET);
  std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(size)]);
  PELMWebHugePages::Advise(buffer.get(), static_cast<std::size_t>(size));
  std::size_t done = 0;
  for (ssize_t n; done < static_cast<std::size_t>(size) &&
                  (n = ::read(fd, buffer.get() + done, static_cast<std::size_t>(size) - done)) > 0;)
    done += static_cast<std::size_t>(n);
  ::close(fd);
  benchmark::DoNotOptimize(buffer.get());
  return done == static_cast<std::size_t>(size) ? kTriangles : 0;
}

std::size_t OurReader(const std::string& bytes, const char* type) {
  PELMWebMeshProduct product;
  std::string error;
  if (PELMWebMeshReaders::ReadProduct(bytes.data(), bytes.size(), type, product, error) !=
      PELMWebMeshReaders::Result::kRead)
    return 0;
  const auto& mesh = product.meshes[0];
  return mesh.indices.empty() ? mesh.positions.size() / 9 : mesh.indices.size() / 3;
}

std::size_t Parser(const std::string& bytes, const char* type) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, type);
  return (scene && scene->mNumMeshes > 0) ? scene->mMeshes[0]->mNumFaces : 0;
}

void Compare(const char* name, double goal, std::size_t (*project)(), std::size_t (*reference)(), int calls) {
  if (project() != kTriangles || reference() != kTriangles) {
    std::printf("%s: a side did not read the model\n", name);
    std::exit(1);
  }
  const bench_ratio::Times times = bench_ratio::Alternate(project, reference, calls);
  std::printf("%s: project %.1f ms, reference %.1f ms\n", name, times.project * 1e3, times.reference * 1e3);
  bench_ratio::Report(name, times.Ratio(), goal);
}

void BM_MeshReaders(benchmark::State& state) {
  for (auto _ : state) {
    Compare("stl_reader_vs_file_read", 0.8, ReadFileWithReader, ReadFileWhole, 3);
    Compare(
        "stl_reader_vs_parser", 3, [] { return OurReader(BinaryStl(), "stl"); },
        [] { return Parser(BinaryStl(), "stl"); }, 2);
    Compare(
        "ascii_stl_reader_vs_parser", 1, [] { return OurReader(AsciiStl(), "stl"); },
        [] { return Parser(AsciiStl(), "stl"); }, 1);
    Compare(
        "ply_reader_vs_parser", 1, [] { return OurReader(BinaryPly(), "ply"); },
        [] { return Parser(BinaryPly(), "ply"); }, 1);
    Compare(
        "obj_reader_vs_parser", 1, [] { return OurReader(Obj(), "obj"); }, [] { return Parser(Obj(), "obj"); }, 1);
  }
}

BENCHMARK(BM_MeshReaders)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

PELMWEB_BENCH_MAIN()
