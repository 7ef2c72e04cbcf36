// PELMWebMeshFormatCheck: checks that a model's bytes are of the format its
// type names, before any parser sees them, so that a file of one format
// under another's name (an OBJ named .glb, a zip named .gltf) is refused
// instead of being read by whatever parser recognises it. No type takes a
// program (ELF, PE), a zip archive or a gzip file. What each type must hold:
// - "stl": binary STL whose triangle count fits its size, or text opening
//   with "solid" (PELMWebSTLCheck);
// - "ply": a whole PLY header (PELMWebPLYCheck);
// - "obj": text (no zero byte and no control character but blanks and line
//   breaks) whose first statement is an OBJ statement;
// - "gltf": one JSON object;
// - "glb": the GLB header (magic "glTF", version 2, the length of the
//   data), a JSON chunk within it holding one JSON object, then any further
//   chunks within it.
// Stateless; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class PELMWebMeshFormatCheck final {
 public:
  PELMWebMeshFormatCheck() = delete;

  // True when the `size` bytes at `data` are of type `type` (lower case),
  // with `parseSize` the leading bytes to parse (binary STL followed by
  // extra bytes is cut after its last triangle; otherwise `size`). False
  // with `error` "the file named .TYPE is not a TYPE file: WHY" otherwise,
  // or for a type that is none of the above.
  static bool Check(const std::string& type, const char* data, std::size_t size, std::size_t& parseSize,
                    std::string& error);

  // Check for binary STL whose triangle count fits the whole size exactly,
  // given its first `headerSize` bytes only (the 84 of its header) and the
  // whole `size`: the check of every byte needs no more for such data.
  // True when the data is such STL and may be read; false, with `error` as
  // Check gives it when the opening is refused, or empty when the data is
  // not such binary STL (Check the whole data then).
  static bool CheckExactBinarySTL(const char* header, std::size_t headerSize, std::uint64_t size,
                                  std::string& error);
};
