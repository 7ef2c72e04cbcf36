/*
 * Turns binary STL bytes into a flat array of corner coordinates and wraps it as a product of one
 * mesh under one node. Start checks the announced triangle count against the input size and
 * reserves the array; Feed then appends nine floats per triangle, keeping a triangle cut by a
 * block's end in _partial until the next block completes it. Finish moves the array out and resets
 * the counts, so another model needs another Start. Read runs the three in that order over one
 * buffer.
 */
#include "PELMWebBinarySTLReader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "PELMWebHugePages.h"

namespace {

// Built from single bytes, so the result is the same on any host and `p` needs no alignment.
std::uint32_t LittleEndian32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// The nine coordinates of the triangle at `record` (after its normal).
void CopyCorners(const char* record, float* out) {
  // The 12 bytes of the normal are skipped and the 36 of the corners copied with memcpy, because a
  // record at a multiple of 50 bytes is often not aligned for float.
  std::memcpy(out, record + 12, 36);
  if constexpr (std::endian::native == std::endian::big) {
    for (int i = 0; i < 9; ++i) {
      std::uint32_t bits;
      std::memcpy(&bits, out + i, 4);
      bits = LittleEndian32(reinterpret_cast<const char*>(&bits));
      std::memcpy(out + i, &bits, 4);
    }
  }
}

// Triangles appended per step: the array grows by a stretch that stays in
// the cache while it is filled.
constexpr std::size_t kBatch = 4096;

}  // namespace

bool PELMWebBinarySTLReader::Start(const char (&header)[kHeaderSize], std::uint64_t size, std::string& error) {
  _triangles = _done = 0;
  _partialSize = 0;
  _positions.clear();
  if (size < kHeaderSize) {
    error = "the data has " + std::to_string(size) + " bytes, fewer than the 84 of a binary STL header";
    return false;
  }
  const std::uint64_t count = LittleEndian32(header + 80);
  if (count == 0) {
    error = "the binary data holds no triangle";
    return false;
  }
  // Computed in 64 bits, where the largest 32-bit count times 50 cannot overflow. Two triangles
  // need 84 + 100 = 184 bytes.
  const std::uint64_t needed = kHeaderSize + count * kTriangleSize;
  if (needed > size) {
    error = "the binary data is truncated: its header announces " + std::to_string(count) + " triangles (" +
            std::to_string(needed) + " bytes) but it holds " + std::to_string(size) + " bytes";
    return false;
  }
  _triangles = count;
  // With the whole capacity taken here, the resizes in Feed never move the array.
  _positions.reserve(9 * static_cast<std::size_t>(count));
  PELMWebHugePages::Advise(_positions.data(), _positions.capacity() * sizeof(float));
  return true;
}

void PELMWebBinarySTLReader::Feed(const char* data, std::size_t size) {
  if (_partialSize > 0 && _done < _triangles) {
    // Takes only what the split triangle still lacks: after a first block of 120 bytes, two
    // triangles are done and 20 bytes wait, so the next block gives 30.
    const std::size_t take = std::min(size, kTriangleSize - _partialSize);
    std::memcpy(_partial + _partialSize, data, take);
    _partialSize += take;
    data += take;
    size -= take;
    if (_partialSize < kTriangleSize) return;
    const std::size_t at = _positions.size();
    _positions.resize(at + 9);
    CopyCorners(_partial, _positions.data() + at);
    ++_done;
    _partialSize = 0;
  }
  while (_done < _triangles && size >= kTriangleSize) {
    const std::size_t whole =
        static_cast<std::size_t>(std::min<std::uint64_t>({size / kTriangleSize, _triangles - _done, kBatch}));
    const std::size_t at = _positions.size();
    _positions.resize(at + 9 * whole);
    float* out = _positions.data() + at;
    for (std::size_t t = 0; t < whole; ++t) CopyCorners(data + t * kTriangleSize, out + 9 * t);
    _done += whole;
    data += whole * kTriangleSize;
    size -= whole * kTriangleSize;
  }
  if (_done < _triangles && size > 0) {
    // The loop above ended with triangles still due, so fewer than 50 bytes are left and they fit
    // _partial.
    std::memcpy(_partial, data, size);
    _partialSize = size;
  }
}

bool PELMWebBinarySTLReader::Finish(PELMWebMeshProduct& product, std::string& error) {
  // A count of zero means no Start succeeded, or the model was already handed over.
  if (_triangles == 0 || _done < _triangles) {
    error = "the binary data is truncated: it holds " + std::to_string(_done) + " of its " +
            std::to_string(_triangles) + " triangles";
    return false;
  }
  product = PELMWebMeshProduct();
  PELMWebMeshProduct::Mesh mesh;
  mesh.positions = std::exchange(_positions, {});
  mesh.binding = KORTriangleSet::NormalBinding::kPerTriangle;
  product.meshes.push_back(std::move(mesh));
  PELMWebMeshProduct::Node root;
  root.meshes.push_back(0);
  product.nodes.push_back(std::move(root));
  _triangles = _done = 0;
  return true;
}

bool PELMWebBinarySTLReader::Read(const char* data, std::size_t size, PELMWebMeshProduct& product,
                                  std::string& error) {
  char header[kHeaderSize] = {};
  if (data != nullptr) std::memcpy(header, data, std::min(size, kHeaderSize));
  PELMWebBinarySTLReader reader;
  // Start refuses a size below 84, which keeps the subtraction in the next line from wrapping.
  if (data == nullptr || !reader.Start(header, size, error)) return false;
  reader.Feed(data + kHeaderSize, size - kHeaderSize);
  return reader.Finish(product, error);
}
