// PELMWebCadReader: reads a STEP (AP203, AP214, AP242) or IGES file into an
// XDE document of Open CASCADE (assembly tree, instance and part names,
// placements, colours of parts and faces, the file's length unit),
// tessellates each part once with its mesher and gives the product the glTF
// writer writes.
//
// Open CASCADE is a parser of outside files that this project did not
// write: run it only in a worker process that may crash or be stopped
// (the translation service's workers do).
#pragma once

#include <string>

#include "PELMWebCadProduct.h"

class PELMWebCadReader {
 public:
  enum class Format { kStep, kIges };

  // Why a read failed: a key of the message catalog
  // "PELMWebTranslationMessages" and an information text that brings its
  // own separator (" (...)").
  struct Failure {
    std::string code;
    std::string info;
  };

  // The chordal deflection (millimetres) a part whose bounding box has the
  // diagonal `diagonal` (millimetres) is meshed with, for the query's
  // `sag`: the sag itself, kept between 1/2000 and 1/50 of the diagonal so
  // that a small part is not a few facets and a large one not millions. A
  // sag that is not a positive number counts as 0.2 mm.
  static double Deflection(double diagonal, double sag);

  // Reads `path` as `format`, meshes every part and fills `product`. False,
  // with `failure` set, when the file is no such file or makes no shape.
  static bool Read(const std::string& path, Format format, double sag, PELMWebCadProduct& product,
                   Failure& failure);
};
