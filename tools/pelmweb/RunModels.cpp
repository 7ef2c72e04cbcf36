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
#include "PELMWebProductNode.h"
#include "RunProduct.h"
#include "PELMWebDocTypeManager.h"
#include "PELMWebMD5.h"
#include "PELMWebMemoryBufferRegistry.h"
#include "PELMWebViewerDataMember.h"
#include "PELMWebViewerTools.h"
#include "ToolIo.h"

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
// wrong. `location` has followed the container already (FollowContainer).
bool LocalModelAllowed(std::string location, std::string& why) {
  namespace fs = std::filesystem;
  const std::string container = PELMWebViewerDataMember::GetContainerUrl().ToUTF8();
  const bool webContainer = IsWebAddress(container);
  std::error_code ec;
  if (!gAllowOutside && webContainer) {
    why = "the model at " + ShownAddress(location) + " is a local file, and the container " + container +
          " is a web address (--allow-outside allows it)";
    return false;
  }
  if (!gAllowOutside && !container.empty() && !webContainer) {
    const fs::path root = fs::weakly_canonical(fs::absolute(container, ec), ec);
    const fs::path target = fs::weakly_canonical(fs::absolute(location, ec), ec);
    const auto [rootEnd, unused] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
    (void)unused;
    if (ec || rootEnd != root.end()) {
      why = "the model at " + ShownAddress(location) + " lies outside the container's folder " + container +
            " (--allow-outside allows it)";
      return false;
    }
  }
  const fs::file_status status = fs::status(location, ec);
  if (!ec && fs::exists(status) && !fs::is_regular_file(status)) {
    why = "the model at " + ShownAddress(location) + " is not a regular file";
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
  static const char* const kAllowed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/?#[]@!$&'()*+,;=%";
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
           std::unique_ptr<unsigned char[]>& owned, KORUnicodeString& type, std::future<std::string>* md5,
           std::string* file, std::string* web, bool digest) {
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
        load["error"] =
            "the model address " + text + " uses the protocol \"" + text.substr(0, scheme) +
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
        load["error"] = "the model at " + ShownAddress(location.ToUTF8()) +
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
    // The model limit applies before the model is read whole: a file's
    // size, a download's announced length and running count.
    // The reader puts the container's address before an address beginning
    // with "." once more: a local one that has followed it already goes
    // there whole, so that a container such as "./examples/" is not doubled.
    KORUnicodeString read = location;
    if (!PELMWebViewerTools::IsHttpFile(location) && location.ToUTF8().rfind(".", 0) == 0) {
      std::error_code ec;
      std::string whole = std::filesystem::absolute(location.ToUTF8(), ec).string();
      for (std::size_t at; (at = whole.find("/./")) != std::string::npos;) whole.erase(at, 2);
      read = KORUnicodeString(whole.c_str());
    }
    // A local file the document type reads itself (from its path, so that
    // what comes beside it may be read too) is only looked at here, unless
    // its digest is asked for: its bytes are not read twice.
    if (!digest && !PELMWebViewerTools::IsHttpFile(location) && file != nullptr) {
      if (FAILED(PELMWebViewerTools::GetLocalFileSize(read.ToUTF8().c_str(), size, &reason,
                                                      static_cast<long long>(MaxInputBytes())))) {
        load["error"] = "cannot read the model at " + ShownAddress(location.ToUTF8()) + ": " + reason;
        return false;
      }
      bytes = nullptr;
      PELMWebViewerTools::GetType(address, type);
      load["source"] = "file";
      *file = read.ToUTF8();
      load["bytes"] = size;
      load["type"] = type.ToUTF8();
      return true;
    }
    if (FAILED(PELMWebViewerTools::GetFileContent(read, content, size, &reason,
                                                  static_cast<long long>(MaxInputBytes()))) ||
        content == nullptr) {
      load["error"] = "cannot read the model at " + ShownAddress(location.ToUTF8()) + (reason.empty() ? "" : ": " + reason);
      return false;
    }
    owned.reset(content);
    bytes = content;
    PELMWebViewerTools::GetType(address, type);
    load["source"] = PELMWebViewerTools::IsHttpFile(location) ? "web" : "file";
    if (web != nullptr && PELMWebViewerTools::IsHttpFile(location)) *web = location.ToUTF8();
    if (file != nullptr && !PELMWebViewerTools::IsHttpFile(location)) {
      // The path read: an address beginning with "." has followed the
      // container already, and is put whole there.
      *file = read.ToUTF8();
    }
  }
  load["bytes"] = size;
  const auto compute = [bytes, size] { return Md5(reinterpret_cast<const char*>(bytes), size); };
  try {
    if (digest && md5 != nullptr) *md5 = std::async(std::launch::async, compute);
  } catch (const std::system_error&) {  // no thread to be had: here and now
  }
  if (digest && (md5 == nullptr || !md5->valid())) load["md5"] = compute();
  load["type"] = type.ToUTF8();
  return true;
}

namespace {

// The placed box of everything under `rep`.
void AddBox(KORRep* rep, const KOR4x4Matrix& placement, KORMathBox3f& box) {
  KOR4x4Matrix here = placement;
  if (const auto* bag = dynamic_cast<const KOR3DBagRep*>(rep); bag && bag->GetMatrix())
    here = placement.multiply(*bag->GetMatrix());
  if (const auto* surface = dynamic_cast<const KORSurfacicRep*>(rep)) {
    const KORMathBox3f own = surface->GetBoundingBox();
    if (!own.IsEmpty()) {
      for (int corner = 0; corner < 8; ++corner) {
        const float p[3] = {(corner & 1) ? own.GetMax().x : own.GetMin().x,
                            (corner & 2) ? own.GetMax().y : own.GetMin().y,
                            (corner & 4) ? own.GetMax().z : own.GetMin().z};
        float q[3];
        for (int r = 0; r < 3; ++r)
          q[r] = here.Get(r, 0) * p[0] + here.Get(r, 1) * p[1] + here.Get(r, 2) * p[2] + here.Get(r, 3);
        box.Extend(q[0], q[1], q[2]);
      }
    }
  }
  for (KORRep* child : rep->GetChildren()) AddBox(child, here, box);
}

std::size_t Triangles(PELMWebProductNode* node) {
  std::size_t sum = node->ShownTriangles();
  for (const KORPtr<KORBaseUnknown>& child : node->Children())
    if (auto* c = dynamic_cast<PELMWebProductNode*>(child.Get())) sum += Triangles(c);
  return sum;
}

// The twelve numbers of a placement text; false for any other text.
bool PlacementValues(const KORUnicodeString& text, float values[12]) {
  KOR4x4Matrix matrix;
  if (!Placement(text, matrix)) return false;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) values[r * 3 + c] = matrix.Get(r, c);
    values[9 + r] = matrix.Get(r, 3);
  }
  return true;
}

// The inverse of a placement of twelve numbers (the identity when it has
// none).
KOR4x4Matrix Inverse(const float* p) {
  const double a = p[0], b = p[1], c = p[2], d = p[3], e = p[4], f = p[5], g = p[6], h = p[7], i = p[8];
  const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  KOR4x4Matrix out;
  if (!(std::fabs(det) > 1e-30)) return out;
  const double inv[9] = {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
                         (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
                         (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
  for (int r = 0; r < 3; ++r) {
    double t = 0;
    for (int k = 0; k < 3; ++k) {
      out.Set(r, k, static_cast<float>(inv[r * 3 + k]));
      t -= inv[r * 3 + k] * p[9 + k];
    }
    out.Set(r, 3, static_cast<float>(t));
  }
  return out;
}

// A representation without product structure as a product of one node
// named `name`, placed by `placement`.
KORPtr<PELMWebProductNode> WrapRep(KORRep* rep, const std::string& name, const float* placement) {
  KORPtr<PELMWebProductNode> node = PELMWebProductNode::Make(name);
  auto bag = KORPtr<KOR3DBagRep>::Adopt(new KOR3DBagRep());
  if (placement != nullptr) {
    KOR4x4Matrix matrix;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) matrix.Set(r, c, placement[r * 3 + c]);
      matrix.Set(r, 3, placement[9 + r]);
    }
    bag->SetMatrix(matrix);
  }
  bag->AddChild(rep);
  node->BindRep(bag.Get());
  const auto* surface = dynamic_cast<const KORSurfacicRep*>(rep);
  node->SetShown(surface ? surface->GetTriangleCount() : 0, {}, false);
  return node;
}

}  // namespace

// Turns the bytes into the model's product through the document type of
// their type (its plug-in fetched from the container when needed), and puts
// it under the viewer's model root. A type whose document type makes no
// product structure gives its representation as a product of one node.
bool Represent(KORVizViewer* viewer, const KORUnicodeString& type, const unsigned char* bytes, int size,
               const std::string& file, const KORUnicodeString& placement, const std::string& modelName,
               json& load) {
  PELMWebDocTypeManager manager;
  manager.SetViewer(viewer);
  // The read's progress names the model: its file, else its address (a
  // stream's by the model it names).
  // An address beginning with "." is shown as written (its file is read by
  // its whole path).
  const std::string address = load.value("address", std::string());
  std::string subject = !file.empty() && address.rfind(".", 0) != 0 ? file : address;
  if (subject.empty() || subject.rfind("stream://", 0) == 0) subject = modelName;
  manager.SetProgressSubject(ShownAddress(subject));
  json representation = json::object();
  float values[12];
  const bool placed = PlacementValues(placement, values);
  const float* matrix = placed ? values : nullptr;
  KORIWebPSNode_var root;
  HRESULT rc = file.empty() ? manager.LoadAssemblyFromBuffer(type, reinterpret_cast<char*>(const_cast<unsigned char*>(bytes)), size, matrix, root)
                            : manager.LoadAssemblyFromFile(type, KORUnicodeString(file.c_str()), matrix, root);
  KORPtr<PELMWebProductNode> product;
  if (SUCCEEDED(rc) && root) product = KORPtr<PELMWebProductNode>::Share(dynamic_cast<PELMWebProductNode*>(root->GetImpl()));
  // The component was had but made no product structure (a type whose
  // models are single parts): its representation, as one node.
  const std::string why = manager.GetLastError().ToUTF8();
  const bool noComponent = why.rfind("the plug-in ", 0) == 0 || why.rfind("no document type component", 0) == 0 ||
                           why.rfind("the document type \"", 0) == 0 || why == "cancelled";
  if (!product && noComponent) {
    representation["error"] = why;
    load["representation"] = representation;
    return false;
  }
  if (!product) {
    // A local file left to the document type is read now, for a type that
    // makes representations from bytes only.
    std::unique_ptr<unsigned char[]> read;
    if (bytes == nullptr && !file.empty()) {
      unsigned char* content = nullptr;
      std::string reason;
      if (FAILED(PELMWebViewerTools::GetFileContent(KORUnicodeString(file.c_str()), content, size, &reason,
                                                    static_cast<long long>(MaxInputBytes()))) ||
          content == nullptr) {
        representation["error"] = "cannot read the model at " + ShownAddress(file) + (reason.empty() ? "" : ": " + reason);
        load["representation"] = representation;
        return false;
      }
      read.reset(content);
      bytes = content;
    }
    KORRep* made = nullptr;
    rc = manager.GetRepFromBuffer(type, reinterpret_cast<const char*>(bytes), size, made);
    auto rep = KORPtr<KORRep>::Adopt(made);
    if (FAILED(rc) || !rep) {
      representation["error"] = manager.GetLastError().IsEmpty() ? std::string("no representation was made")
                                                                 : manager.GetLastError().ToUTF8();
      load["representation"] = representation;
      return false;
    }
    product = WrapRep(rep.Get(), modelName, matrix);
  }
  if (product->NameUTF8() == "model" && !modelName.empty()) product->SetName(modelName);
  KORUnicodeString upper = type.IsEmpty() ? KORUnicodeString("VZM") : type;
  representation["documentType"] = "PELMWeb" + upper.ToUpper().ToUTF8() + "DocType";
  representation["triangles"] = Triangles(product.Get());
  const auto boxJson = [](const KORMathBox3f& box) {
    return json{{"min", {box.GetMin().x, box.GetMin().y, box.GetMin().z}},
                {"max", {box.GetMax().x, box.GetMax().y, box.GetMax().z}}};
  };
  // The box where the scene shows the model, and the model's own.
  KORMathBox3f box;
  AddBox(product->Rep(), KOR4x4Matrix(), box);
  if (!box.IsEmpty()) representation["boundingBox"] = boxJson(box);
  representation["placed"] = placed;
  if (placed) {
    KORMathBox3f own;
    AddBox(product->Rep(), Inverse(values), own);
    if (!own.IsEmpty()) representation["modelBoundingBox"] = boxJson(own);
  } else if (!placement.IsEmpty()) {
    representation["note"] = "the Matrix \"" + placement.ToUTF8() +
                             "\" is not twelve numbers separated by commas (the rotation by rows, then the "
                             "translation): the model is shown where it lies";
  }
  representation["product"] = product->NameUTF8();
  if (!AddProduct(viewer, product.Get())) {
    representation["error"] = "the viewer has no scene to show the model in";
    load["representation"] = representation;
    return false;
  }
  load["representation"] = representation;
  return true;
}

std::string ShownAddress(std::string address) {
  while (address.rfind("././", 0) == 0) address.erase(0, 2);
  return address;
}

std::string ModelName(const KORUnicodeString& address) {
  std::string name = address.ToUTF8();
  const std::size_t cut = name.find_last_of("/\\|");
  if (cut != std::string::npos) name = name.substr(cut + 1);
  const std::size_t query = name.find_first_of("?#");
  if (query != std::string::npos) name.erase(query);
  return name;
}

}  // namespace pelmweb_run
