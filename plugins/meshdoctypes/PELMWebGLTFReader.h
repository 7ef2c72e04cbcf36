// PELMWebGLTFReader: reads glTF 2.0 models, the JSON form (buffers embedded
// as base64 data URIs) and the binary form (GLB, its binary chunk read in
// place), into a PELMWebMeshProduct in this process: the default scene's
// node tree with names and placements (a matrix, or translation, rotation
// and scale), each glTF mesh a part whose primitives are the part's meshes,
// shown by the nodes that instantiate it, and the materials' base colours;
// the same product, node for node and number for number, as the model
// parser and PELMWebMeshSceneConverter make of the same bytes.
//
// Every bound of the node graph check (PELMWebGLTFCheck) holds, and every
// accessor is checked against the bytes present before anything is
// allocated (counts, offsets, strides, indices naming vertices): memory and
// time grow linearly with the input. Layouts it does not read answer
// kNotOurs: buffers in files of their own, compressed or quantized
// geometry, sparse accessors, primitives other than triangles, vertex
// colours, skins, animations and morph targets, extensions that may change
// geometry. Stateless; thread-safe.
#pragma once

#include <cstddef>
#include <string>

#include "PELMWebMeshProduct.h"

class PELMWebGLTFReader final {
 public:
  PELMWebGLTFReader() = delete;

  enum class Result {
    kRead,
    // The data is glTF but broken or beyond a bound: `error` says what.
    kBad,
    // A layout this reader does not read: `error` says which; the model
    // parser may read it.
    kNotOurs,
  };

  // Reads the `size` bytes at `data`, the binary form when `binary`, into
  // `product` (replaced; emptied unless kRead).
  static Result Read(const char* data, std::size_t size, bool binary, PELMWebMeshProduct& product,
                     std::string& error);
};
