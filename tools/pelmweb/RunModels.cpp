#include "RunModels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "KOR2DViewpoint.h"
#include "KOR3DBagRep.h"
#include "KOR3DViewpoint.h"
#include "KORPtr.h"
#include "KORSurfacicRep.h"
#include "KORVizViewer.h"
#include "PELMWebDocTypeManager.h"
#include "PELMWebMD5.h"
#include "PELMWebMemoryBufferRegistry.h"
#include "PELMWebViewerDataMember.h"
#include "PELMWebViewerTools.h"

namespace pelmweb_run {

namespace {

std::string Md5(const char* bytes, int size) { return PELMWebMD5::ComputeMD5Digest(bytes, size).ToUTF8(); }

// Whether the local file `location` may be read as a model. Under a local
// container folder, an address that starts there (a relative address
// resolved against it) must stay inside it once ".." and symbolic links are
// resolved; and only a regular file is a model (a FIFO or a device would
// hang the run or never end). `why` says what is wrong.
bool LocalModelAllowed(std::string location, std::string& why) {
  namespace fs = std::filesystem;
  const std::string container = PELMWebViewerDataMember::GetContainerUrl().ToUTF8();
  const bool webContainer = container.rfind("http://", 0) == 0 || container.rfind("https://", 0) == 0;
  if (!container.empty() && location.rfind(".", 0) == 0) location = container + location;
  std::error_code ec;
  if (!gAllowOutside && !container.empty() && !webContainer && location.rfind(container, 0) == 0) {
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

}  // namespace

bool gAllowOutside = false;

// The bytes an address names, as the viewer's loader reads them: the
// registered bytes of a stream address, a web address or UID fetched, a
// file read. Fills the load's report; `bytes`/`size` point at the bytes
// (`owned` holds them when they were read here).
bool Fetch(const KORUnicodeString& address, json& load, const unsigned char*& bytes, int& size,
           std::unique_ptr<unsigned char[]>& owned, KORUnicodeString& type) {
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
  load["md5"] = Md5(reinterpret_cast<const char*>(bytes), size);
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
  if (const auto* surface = dynamic_cast<const KORSurfacicRep*>(rep.Get())) {
    representation["triangles"] = surface->GetTriangleCount();
    const KORMathBox3f box = surface->GetBoundingBox();
    if (!box.IsEmpty())
      representation["boundingBox"] = {{"min", {box.GetMin().x, box.GetMin().y, box.GetMin().z}},
                                       {"max", {box.GetMax().x, box.GetMax().y, box.GetMax().z}}};
  } else {
    representation["triangles"] = 0;
  }
  if (KOR3DViewpoint* viewpoint = viewer->GetMain3DViewpoint()) {
    // A placement (rotation by rows, then translation) puts the model in a
    // bag placed by that matrix.
    KOR4x4Matrix matrix;
    if (Placement(placement, matrix)) {
      auto bag = KORPtr<KOR3DBagRep>::Adopt(new KOR3DBagRep());
      bag->SetMatrix(matrix);
      bag->AddChild(rep.Get());
      rep = KORPtr<KORRep>::Share(bag.Get());
      representation["placed"] = true;
    }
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
