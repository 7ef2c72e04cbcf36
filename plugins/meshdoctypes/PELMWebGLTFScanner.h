// PELMWebGLTFScanner: reads the JSON text of a glTF 2.0 model (a .gltf file,
// or the JSON chunk of a .glb) into a PELMWebGLTFDocument in one pass, with
// no copy of the text and without recursion: what the document holds is
// read, every other value stepped over. Memory grows with the number of
// objects read, never with the nesting of the values stepped over.
// Stateless; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "PELMWebGLTFDocument.h"

class PELMWebGLTFScanner final {
 public:
  PELMWebGLTFScanner() = delete;

  enum class Result {
    kScanned,
    // The text is glTF but breaks a bound (more nodes than the product
    // takes, a node graph reference that is not an index): `error` says
    // why.
    kBad,
    // Not JSON as this scanner reads it, or a value of a kind the reader
    // does not read (a key written with escapes, a number where an index
    // is expected that is not a plain one, an array of another length
    // than its kind has): `error` says which; the model parser may read it.
    kNotOurs,
  };

  // Scans `text` into `document` (replaced). `document` refers to `text`.
  static Result Scan(std::string_view text, PELMWebGLTFDocument& document, std::string& error);

  // The text of a string the document holds, its escapes decoded; false
  // when they are not valid JSON escapes.
  static bool Decode(const PELMWebGLTFDocument::Text& text, std::string& out);
};
