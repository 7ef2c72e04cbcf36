#include "RunModels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "KOR2DViewpoint.h"
#include "KOR3DBagRep.h"
#include "KOR3DViewpoint.h"
#include "KORPtr.h"
#include "KORSurfacicRep.h"
#include "KORVizCamera.h"
#include "KORVizViewer.h"
#include "PELMWebDocTypeManager.h"
#include "PELMWebMD5.h"
#include "PELMWebMemoryBufferRegistry.h"
#include "PELMWebViewerDataMember.h"
#include "PELMWebViewerTools.h"

namespace pelmweb_run {

namespace {

std::string Md5(const char* bytes, int size) { return PELMWebMD5::ComputeMD5Digest(bytes, size).ToUTF8(); }

bool IsWebAddress(const std::string& text) { return text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0; }

// Whether the local file `location` may be read as a model. Under a local
// container folder, every local model (a relative address resolved against
// it, an absolute path alike) must stay inside it once ".." and symbolic
// links are resolved; beside a web container no local file is read; and
// only a regular file is a model (a FIFO or a device would hang the run or
// never end). --allow-outside lifts the first two rules. `why` says what is
// wrong.
bool LocalModelAllowed(std::string location, std::string& why) {
  namespace fs = std::filesystem;
  const std::string container = PELMWebViewerDataMember::GetContainerUrl().ToUTF8();
  const bool webContainer = IsWebAddress(container);
  if (!container.empty() && location.rfind(".", 0) == 0) location = container + location;
  std::error_code ec;
  if (!gAllowOutside && webContainer) {
    why = "the model at " + location + " is a local file, and the container " + container +
          " is a web address (--allow-outside allows it)";
    return false;
  }
  if (!gAllowOutside && !container.empty() && !webContainer) {
    const fs::path root = fs::weakly_canonical(fs::absolute(container, ec), ec);
    const fs::path target = fs::weakly_canonical(fs::absolute(location, ec), ec);
    const auto [rootEnd, unused] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
    (void)unused;
    if (ec || rootEnd != root.end()) {
      why = "the model at " + location + " lies outside the container's folder " + container +
            " (--allow-outside allows it)";
      return false;
    }
  }
  const fs::file_status status = fs::status(location, ec);
  if (!ec && fs::exists(status) && !fs::is_regular_file(status)) {
    why = "the model at " + location + " is not a regular file";
    return false;
  }
  return true;
}

// The matrix of a placement text: twelve numbers separated by commas, the
// rotation by rows then the translation. False for any other text.
bool Placement(const KORUnicodeString& text, KOR4x4Matrix& matrix) {
  const std::string placement = text.ToUTF8();
  float values[12];
  const char* next = placement.c_str();
  for (int i = 0; i < 12; ++i) {
    char* end = nullptr;
    values[i] = std::strtof(next, &end);
    if (end == next || !std::isfinite(values[i])) return false;
    next = end;
    if (i < 11) {
      if (*next != ',') return false;
      ++next;
    }
  }
  if (*next != '\0') return false;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) matrix.Set(r, c, values[r * 3 + c]);
    matrix.Set(r, 3, values[9 + r]);
  }
  return true;
}

// A relative address follows the container's address, whether it begins
// with "." (which the script target has put the container's address before
// already) or not; other addresses stay as they are.
std::string FollowContainer(const std::string& location) {
  const std::string container = PELMWebViewerDataMember::GetContainerUrl().ToUTF8();
  if (container.empty() || location.empty() || location[0] == '/' || IsWebAddress(location)) return location;
  if (location.rfind(container + ".", 0) == 0) return location;
  if (location.find("://") != std::string::npos) return location;
  return container + location;
}

// A web address as it goes on the wire: "/./" segments dropped, and bytes
// that may not stand in an address (blanks, controls, quotes, non-ASCII)
// written as %XX; what is already escaped stays.
std::string WireAddress(const std::string& address) {
  std::string path = address;
  const std::size_t start = path.find("://");
  const std::size_t end = path.find_first_of("?#", start == std::string::npos ? 0 : start + 3);
  for (std::size_t at; (at = path.find("/./")) != std::string::npos && (end == std::string::npos || at < end);)
    path.erase(at, 2);
  static const char* const kAllowed = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/?#[]@!$&'()*+,;=%";
  std::string wire;
  for (const char c : path) {
    if (c != '\0' && std::strchr(kAllowed, c) != nullptr) {
      wire += c;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      wire += escaped;
    }
  }
  return wire;
}

}  // namespace

bool gAllowOutside = false;

// The bytes an address names, as the viewer's loader reads them: the
// registered bytes of a stream address, a web address or UID fetched, a
// file read. Fills the load's report; `bytes`/`size` point at the bytes
// (`owned` holds them when they were read here).
bool Fetch(const KORUnicodeString& address, json& load, const unsigned char*& bytes, int& size,
           std::unique_ptr<unsigned char[]>& owned, KORUnicodeString& type, std::future<std::string>* md5) {
  if (PELMWebViewerTools::IsStream(address)) {
    KORUnicodeString model;
    if (FAILED(PELMWebMemoryBufferRegistry::ReadStreamAddress(address, bytes, size, model))) {
      load["error"] = "the stream address names no buffer handed over to the viewer";
      return false;
    }
    PELMWebViewerTools::GetExtensionFromStream(address, type);
    load["source"] = "stream";
  } else {
    KORUnicodeString location = address;
    if (PELMWebViewerTools::IsUID(address) && FAILED(PELMWebViewerTools::BuildURLFromUID(address, location))) {
      load["error"] = "the UID names no web address";
      return false;
    }
    if (!PELMWebViewerTools::IsUID(address)) location = KORUnicodeString(FollowContainer(location.ToUTF8()).c_str());
    if (PELMWebViewerTools::IsHttpFile(location)) location = KORUnicodeString(WireAddress(location.ToUTF8()).c_str());
    // Only files and web addresses are read: another protocol is named.
    if (const std::string text = location.ToUTF8(); !PELMWebViewerTools::IsHttpFile(location)) {
      const std::size_t scheme = text.find("://");
      if (scheme != std::string::npos && scheme > 0 &&
          text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-") >= scheme) {
        load["error"] = "the model address " + text + " uses the protocol \"" + text.substr(0, scheme) +
                        "\", which the viewer does not read: give a file path, an http:// or https:// address, or a UID";
        return false;
      }
    }
    // The type is the file name's extension: without one, the model has none.
    if (!PELMWebViewerTools::IsUID(address)) {
      std::string name = address.ToUTF8();
      name = name.substr(0, name.find_first_of("?#"));
      const std::size_t slash = name.find_last_of("/\\");
      if (slash != std::string::npos) name = name.substr(slash + 1);
      if (name.find('.') == std::string::npos) {
        load["error"] = "the model at " + location.ToUTF8() +
                        " has no type: give its file name an extension (.stl, .obj, .ply, .gltf, .glb, .vzm)";
        return false;
      }
    }
    std::string why;
    if (!PELMWebViewerTools::IsHttpFile(location) && !LocalModelAllowed(location.ToUTF8(), why)) {
      load["error"] = why;
      return false;
    }
    unsigned char* content = nullptr;
    std::string reason;
    if (FAILED(PELMWebViewerTools::GetFileContent(location, content, size, &reason)) || content == nullptr) {
      load["error"] = "cannot read the model at " + location.ToUTF8() + (reason.empty() ? "" : ": " + reason);
      return false;
    }
    owned.reset(content);
    bytes = content;
    PELMWebViewerTools::GetType(address, type);
    load["source"] = PELMWebViewerTools::IsHttpFile(location) ? "web" : "file";
  }
  load["bytes"] = size;
  const auto digest = [bytes, size] { return Md5(reinterpret_cast<const char*>(bytes), size); };
  try {
    if (md5 != nullptr) *md5 = std::async(std::launch::async, digest);
  } catch (const std::system_error&) {  // no thread to be had: here and now
  }
  if (md5 == nullptr || !md5->valid()) load["md5"] = digest();
  load["type"] = type.ToUTF8();
  return true;
}

// Turns the bytes into a representation through the document type of their
// type (its plug-in fetched from the container when needed) and shows it in
// the viewer's scene. False, with the reason in the report, when it cannot.
bool Represent(KORVizViewer* viewer, const KORUnicodeString& type, const unsigned char* bytes, int size,
               const KORUnicodeString& placement, json& load) {
  PELMWebDocTypeManager manager;
  manager.SetViewer(viewer);
  KORRep* made = nullptr;
  json representation = json::object();
  const HRESULT rc = manager.GetRepFromBuffer(type, reinterpret_cast<const char*>(bytes), size, made);
  auto rep = KORPtr<KORRep>::Adopt(made);
  if (FAILED(rc) || !rep) {
    representation["error"] =
        manager.GetLastError().IsEmpty() ? std::string("no representation was made") : manager.GetLastError().ToUTF8();
    load["representation"] = representation;
    return false;
  }
  KORUnicodeString upper = type.IsEmpty() ? KORUnicodeString("VZM") : type;
  representation["documentType"] = "PELMWeb" + upper.ToUpper().ToUTF8() + "DocType";
  // A placement (rotation by rows, then translation) puts the model in a
  // bag placed by that matrix, in a 3D viewer as in a 2D one.
  KOR4x4Matrix matrix;
  const bool placed = Placement(placement, matrix);
  representation["placed"] = placed;
  if (!placed && !placement.IsEmpty())
    representation["note"] = "the Matrix \"" + placement.ToUTF8() +
                             "\" is not twelve numbers separated by commas (the rotation by rows, then the "
                             "translation): the model is shown where it lies";
  const auto boxJson = [](const KORMathBox3f& box) {
    return json{{"min", {box.GetMin().x, box.GetMin().y, box.GetMin().z}},
                {"max", {box.GetMax().x, box.GetMax().y, box.GetMax().z}}};
  };
  if (const auto* surface = dynamic_cast<const KORSurfacicRep*>(rep.Get())) {
    representation["triangles"] = surface->GetTriangleCount();
    const KORMathBox3f box = surface->GetBoundingBox();
    // The box where the scene shows the model, and the model's own.
    if (!box.IsEmpty()) {
      representation["boundingBox"] =
          boxJson(placed ? KORVizCamera::Transform(KORVizCamera::FromMatrix(matrix), box) : box);
      if (placed) representation["modelBoundingBox"] = boxJson(box);
    }
  } else {
    representation["triangles"] = 0;
  }
  if (placed) {
    auto bag = KORPtr<KOR3DBagRep>::Adopt(new KOR3DBagRep());
    bag->SetMatrix(matrix);
    bag->AddChild(rep.Get());
    rep = KORPtr<KORRep>::Share(bag.Get());
  }
  if (KOR3DViewpoint* viewpoint = viewer->GetMain3DViewpoint()) {
    viewpoint->GetRootRep()->AddChild(rep.Get());
  } else if (KOR2DViewpoint* flat = viewer->GetMain2DViewpoint()) {
    flat->GetRootRep()->AddChild(rep.Get());
  }
  load["representation"] = representation;
  return true;
}

// pictures: gives the model shown last (the top-level representation the
// load added) a selectable model object named after the model's file, so
// that a click on its pixels selects it; `models` keeps the objects.
void NameModel(KORVizViewer* viewer, const KORUnicodeString& address,
               std::vector<KORPtr<PELMWebTestProductNode>>& models) {
  KORViewpoint* viewpoint = viewer->GetMain3DViewpoint();
  if (viewpoint == nullptr) viewpoint = viewer->GetMain2DViewpoint();
  if (viewpoint == nullptr || viewpoint->GetRootRep()->GetChildren().empty()) return;
  std::string name = address.ToUTF8();
  // A stream address ends with the model's own address.
  if (PELMWebViewerTools::IsStream(address)) name = name.substr(name.find_last_of('|') + 1);
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  auto node = KORPtr<PELMWebTestProductNode>::Adopt(
      PELMWebTestProductNode::Make(name.c_str(), name.c_str(), PELMWebTestProductNode::kSelectable));
  node->BindRep(viewpoint->GetRootRep()->GetChildren().back());
  models.push_back(node);
}

}  // namespace pelmweb_run
