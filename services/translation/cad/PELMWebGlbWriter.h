// PELMWebGlbWriter: writes a PELMWebCadProduct as GLB (glTF 2.0 binary)
// through tinygltf: one glTF node per product-structure node (its name, its
// placement as the node's matrix, its children), one glTF mesh per part
// named by the part's name and shown by every node that instantiates the
// part, one primitive per colour of the part's faces, each with a material
// whose base colour is that colour. Coordinates stay in millimetres and the
// axes as the file gives them (z up); the asset's extras say so
// ("lengthUnit", and "fileUnit" for the unit the file declared).
#pragma once

#include <ostream>
#include <string>

#include "PELMWebCadProduct.h"

class PELMWebGlbWriter {
 public:
  // False, with `why`, when the stream refuses the bytes.
  static bool Write(const PELMWebCadProduct& product, std::ostream& out, std::string& why);
};
