// PELMWebMeshReaderProcess: reads one mesh model with the model parser in a
// process of its own (the program pelmweb-mesh-reader, found beside the
// library holding this code), so that a model that crashes the parser, or
// makes it take all memory or all time, costs the viewer nothing but the
// load. The model goes to the reader as a sealed memory file; the product
// comes back in a memory file the reader fills and this side maps
// (PELMWebMeshProductCodec; docs/mesh-reader.md). One reader per model: a
// reader never reads a second one. So that starting it (the program, its
// libraries, the parser's tables, its heap) is not part of a load, a spare
// reader is started after each load and waits, limited and confined, for
// the next model; it ends with the thread that started it, with the library
// holding this code, or when the limits change. Every reader that was
// given a model is ended and waited for before Read returns: no process
// that saw a model, and no file, outlives the call. Calls on different
// threads do not meet (the second takes no spare).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "KORTypes.h"
#include "PELMWebMeshProductCodec.h"

class PELMWebMeshReaderProcess final {
 public:
  PELMWebMeshReaderProcess() = delete;

  static constexpr unsigned kDefaultCpuSeconds = 30;
  static constexpr std::uint64_t kDefaultAddressSpaceBytes = std::uint64_t{2} << 30;
  static constexpr std::uint64_t kDefaultWarmBytes = std::uint64_t{256} << 20;

  struct Limits {
    // CPU seconds the reader may use (PELMWEB_MESH_READER_CPU_SECONDS).
    unsigned cpuSeconds = kDefaultCpuSeconds;
    // Its address space (PELMWEB_MESH_READER_MAX_BYTES); also the largest
    // result it may hand back.
    std::uint64_t addressSpaceBytes = kDefaultAddressSpaceBytes;
    // Seconds on the clock before it is ended: twice the CPU time and 5 s
    // more (a reader that waits uses no CPU).
    unsigned wallSeconds = 2 * kDefaultCpuSeconds + 5;
    // The most memory a spare reader readies, while it waits, for each of
    // its heap, its model and its result, sized after the last model read
    // (PELMWEB_MESH_READER_WARM_BYTES; 0: none; at most a quarter of the
    // address space each).
    std::uint64_t warmBytes = kDefaultWarmBytes;
    // Whether a spare reader waits for the next model
    // (PELMWEB_MESH_READER_SPARE=0: none, every read starts its own).
    bool spare = true;

    bool SameReader(const Limits& other) const {
      return cpuSeconds == other.cpuSeconds && addressSpaceBytes == other.addressSpaceBytes;
    }
  };
  // The limits of the environment variables above (positive integers; any
  // other value leaves the default).
  static Limits CurrentLimits();

  // The reader program beside the library (or program) holding this code.
  static std::string ReaderPath();

  // Has a spare reader started under the current limits, unless one waits
  // or spares are off; returns at once.
  static void Prepare();

  // Asked about every 50 ms while the reader runs; false ends it at once.
  using KeepGoing = std::function<bool()>;

  struct Result {
    PELMWebMeshProductCodec::Decoded decoded;
    // The mapped result block the decoded arrays lie in; unmapped when the
    // last holder lets go.
    std::shared_ptr<const void> block;

    // The product with its arrays copied out of the block (one copy of each
    // mesh's runs), which is let go.
    PELMWebMeshProduct TakeProduct();
  };

  // Reads the `size` bytes at `data` as `format` ("stl", "ply", "obj",
  // "gltf", "glb") in a reader with `limits`. S_OK with the checked product
  // in `result`. E_FAIL with the reason in `error`: the reader's refusal
  // (the parser's words), "cancelled" when `keepGoing` said so, "the model
  // could not be read: " followed by "the reader stopped after N s", "the
  // reader ran out of memory" or "the reader crashed", a damaged result, or
  // a reader that could not be started.
  static HRESULT Read(const char* data, std::size_t size, const std::string& format, const Limits& limits,
                      const KeepGoing& keepGoing, Result& result, std::string& error);
};
