// Small glTF models made by the tests: a unit square in the XY plane (two
// triangles, its corners taken three by three) in an embedded buffer,
// meshes naming it, materials with base colours, and nodes as the test
// gives them (JSON texts, put in as they stand).
#pragma once

#include <cstring>
#include <string>
#include <vector>

namespace pelmweb_test {

inline std::string Base64Of(const std::string& bytes) {
  static const char* const kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

struct GltfFixture {
  // Each a JSON object text.
  std::vector<std::string> nodes;
  std::vector<std::string> meshes = {R"({"name":"Wheel","primitives":[{"attributes":{"POSITION":0},"material":0}]})"};
  std::vector<std::string> materials = {R"({"name":"Red","pbrMetallicRoughness":{"baseColorFactor":[1,0,0,1]}})"};
  // The scenes' node lists ("[0]") and the default one (-1: none given).
  std::vector<std::string> scenes = {"[0]"};
  int scene = 0;

  std::string Text() const {
    // The unit square from (0,0,0) to (1,1,0).
    const float corners[18] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0};
    std::string bytes(sizeof corners, '\0');
    std::memcpy(bytes.data(), corners, sizeof corners);
    const auto join = [](const std::vector<std::string>& items) {
      std::string out;
      for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
      return out;
    };
    std::string scenesText;
    for (const std::string& s : scenes) scenesText += (scenesText.empty() ? "" : ",") + std::string("{\"nodes\":") + s + "}";
    return std::string(R"({"asset":{"version":"2.0"},)") +
           (scene >= 0 ? "\"scene\":" + std::to_string(scene) + "," : std::string()) + "\"scenes\":[" + scenesText +
           "],\"nodes\":[" + join(nodes) + "],\"meshes\":[" + join(meshes) + "],\"materials\":[" + join(materials) +
           R"(],"accessors":[{"bufferView":0,"componentType":5126,"count":6,"type":"VEC3","min":[0,0,0],"max":[1,1,0]}],)"
           R"("bufferViews":[{"buffer":0,"byteLength":72}],)"
           R"("buffers":[{"byteLength":72,"uri":"data:application/octet-stream;base64,)" +
           Base64Of(bytes) + "\"}]}";
  }
};

}  // namespace pelmweb_test
