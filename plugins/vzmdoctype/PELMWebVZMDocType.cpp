// The document type of the viewer's light models ("PELMWebVZMDocType",
// plug-in "VZM_plugin"). A light model is UTF-8 text, one statement a line:
//   VZM 1                      the first line
//   # ...                      a comment (blank lines are skipped too)
//   part NAME                  a part begins
//   box X Y Z DX DY DZ         a box from corner (X,Y,Z), extents DX DY DZ
//   end                        the part ends
// Each box becomes 12 triangles with one normal per triangle; the whole
// model is one surfacic representation. Anything else, a model over
// kMaxBytes or with more than kMaxBoxes boxes, is refused with a reason.
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "KORComponentFactory.h"
#include "KORFile.h"
#include "KORIWebDocType.h"
#include "KORIWebLastError.h"
#include "KORSurfacicRep.h"
#include "KORTriangleSet.h"

namespace {

constexpr std::size_t kMaxBytes = 64u << 20;
// The messages in GetRepFromFile, GetRepFromBuffer and Parse spell out both limits, so change them
// together. At 12 triangles a box, this one allows 12,582,912 triangles.
constexpr std::size_t kMaxBoxes = 1u << 20;

// Appends the 12 triangles of a box, outward normals per triangle.
void AddBox(const double v[6], std::vector<float>& positions, std::vector<float>& normals) {
  // A negative extent is turned round so that x0 <= x1: corner 5 with extent -2 spans 3 to 5.
  // Without this the box would be mirrored and its triangles would face inwards.
  const double x0 = v[3] < 0 ? v[0] + v[3] : v[0], x1 = v[3] < 0 ? v[0] : v[0] + v[3];
  const double y0 = v[4] < 0 ? v[1] + v[4] : v[1], y1 = v[4] < 0 ? v[1] : v[1] + v[4];
  const double z0 = v[5] < 0 ? v[2] + v[5] : v[2], z1 = v[5] < 0 ? v[2] : v[2] + v[5];
  // Corners 0 to 3 go round the low z side and 4 to 7 lie above them in the same order; the face
  // table below depends on this numbering.
  const double c[8][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                          {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
  // Each face as two triangles, counter-clockwise seen from outside.
  struct Face {
    int a, b, c, d;
    float n[3];
  };
  // In the first face, 0 to 3 runs along +y and 3 to 2 along +x, so the winding gives -z, as its
  // normal says.
  const Face faces[6] = {{0, 3, 2, 1, {0, 0, -1}}, {4, 5, 6, 7, {0, 0, 1}}, {0, 1, 5, 4, {0, -1, 0}},
                         {2, 3, 7, 6, {0, 1, 0}},  {1, 2, 6, 5, {1, 0, 0}}, {0, 4, 7, 3, {-1, 0, 0}}};
  for (const Face& f : faces) {
    // Split along the diagonal a-c into a-b-c and a-c-d. Corners are repeated instead of shared,
    // since the set is built without indices: 108 position floats a box.
    for (const int corner : {f.a, f.b, f.c, f.a, f.c, f.d})
      for (int k = 0; k < 3; ++k) positions.push_back(static_cast<float>(c[corner][k]));
    // One normal for each of the two triangles, pushed in the same order as their corners; the
    // per-triangle binding pairs them by position.
    for (int t = 0; t < 2; ++t) normals.insert(normals.end(), f.n, f.n + 3);
  }
}

}  // namespace

// Both ways of loading end in Parse. A refusal leaves its reason in `_error`, where GetLastError
// finds it, so callers should ask on the same object before loading again.
class PELMWebVZMDocType final : public KORBaseUnknown {
  KOR_DECLARE_CLASS(PELMWebVZMDocType)
 public:
  HRESULT GetRepFromFile(const KORUnicodeString& path, KORRep*& rep) {
    rep = nullptr;
    KORFileHandle handle = nullptr;
    if (FAILED(KORFOpen(path.ToUTF8().c_str(), "rb", handle))) return Fail("cannot open " + path.ToUTF8());
    long long size = 0;
    std::string bytes;
    HRESULT rc = KORFSize(handle, size);
    // Tested before the buffer is sized, so an oversized file costs no memory. The sign is checked
    // first because a negative size would turn into a huge unsigned one.
    if (SUCCEEDED(rc) && (size < 0 || static_cast<unsigned long long>(size) > kMaxBytes)) {
      KORFClose(handle);
      return Fail("the model is larger than 64 MiB");
    }
    if (SUCCEEDED(rc)) {
      bytes.resize(static_cast<std::size_t>(size));
      long long read = 0;
      rc = KORFRead(handle, bytes.data(), size, read);
      // A short read counts as a failure; otherwise the zero bytes left by the resize would be
      // parsed as text.
      if (SUCCEEDED(rc) && read != size) rc = E_FAIL;
    }
    // Closed before the result is examined, so failed reads release the handle as well.
    KORFClose(handle);
    if (FAILED(rc)) return Fail("cannot read " + path.ToUTF8());
    return Parse(bytes, rep);
  }
  HRESULT GetRepFromBuffer(const char* data, std::int32_t size, KORRep*& rep) {
    rep = nullptr;
    // A size of zero with a valid pointer passes, and Parse then refuses it for want of a header.
    if (data == nullptr || size < 0) return Fail("no model bytes");
    if (static_cast<std::size_t>(size) > kMaxBytes) return Fail("the model is larger than 64 MiB");
    return Parse(std::string(data, static_cast<std::size_t>(size)), rep);
  }
  HRESULT SetDocumentType(const KORString&) { return S_OK; }
  HRESULT LoadAssemblyFromFile(const KORUnicodeString&, const float*, KORIWebPSNode_var&) {
    return Fail("a light model is a single part, not an assembly");
  }
  HRESULT LoadAssemblyFromBuffer(char*, std::int32_t, const float*, KORIWebPSNode_var&) {
    return Fail("a light model is a single part, not an assembly");
  }
  HRESULT GetSupportedTypes(KORListValKORUnicodeString& types) {
    types.Append("vzm");
    return S_OK;
  }
  HRESULT GetDocumentType(const KORUnicodeString&, std::int32_t& kind) {
    kind = 2;
    return S_OK;
  }
  HRESULT SetViewer(KORVizViewer*) { return S_OK; }
  HRESULT GetLastError(KORUnicodeString& text) {
    text = KORUnicodeString(_error.c_str());
    // S_FALSE means there is no reason to give. Reading the text does not clear it; the next Parse
    // does.
    return _error.empty() ? S_FALSE : S_OK;
  }

 private:
  ~PELMWebVZMDocType() override = default;

  HRESULT Fail(const std::string& reason) {
    _error = reason;
    return E_FAIL;
  }

  // Works line by line with two flags: the header must come before any statement, and boxes must
  // lie inside a part. `rep` is written only on success, so after a failure it keeps the null set
  // by the caller.
  HRESULT Parse(const std::string& text, KORRep*& rep) {
    _error.clear();
    std::istringstream in(text);
    std::string line;
    std::vector<float> positions;
    std::vector<float> normals;
    std::size_t boxes = 0;
    int number = 0;
    bool header = false;
    bool inPart = false;
    while (std::getline(in, line)) {
      // Blank and comment lines are counted too, so the number in a message matches the line in
      // the file.
      ++number;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::istringstream words(line);
      std::string word;
      // Comes before the header test, so blank lines and comments may precede the VZM line.
      if (!(words >> word) || word[0] == '#') continue;
      const std::string where = "line " + std::to_string(number) + ": ";
      if (!header) {
        std::string version;
        // The version is compared as text, so "1.0" is refused.
        if (word != "VZM" || !(words >> version) || version != "1") return Fail(where + "not a light model (VZM 1)");
        header = true;
      } else if (word == "part") {
        if (inPart) return Fail(where + "a part inside a part");
        inPart = true;
      } else if (word == "end") {
        if (!inPart) return Fail(where + "end without a part");
        inPart = false;
      } else if (word == "box") {
        double v[6];
        for (double& value : v)
          if (!(words >> value) || !std::isfinite(value)) return Fail(where + "a box needs six numbers");
        if (!inPart) return Fail(where + "a box outside a part");
        // Counted before the box is added, so the arrays never grow past the limit: box 1,048,576
        // is accepted and the next one refused.
        if (++boxes > kMaxBoxes) return Fail("more than 1048576 boxes");
        AddBox(v, positions, normals);
      } else {
        return Fail(where + "unknown statement \"" + word + "\"");
      }
    }
    // Reached without a header when the text is empty or holds only blanks and comments.
    if (!header) return Fail("not a light model (VZM 1)");
    if (inPart) return Fail("the last part has no end");
    if (positions.empty()) return Fail("the model holds no box");
    // The empty index list means that corners are taken three by three, the way AddBox lays them
    // out.
    KORPtr<KORTriangleSet> set = KORTriangleSet::Create(std::move(positions), {}, std::move(normals),
                                                        KORTriangleSet::NormalBinding::kPerTriangle);
    if (!set) return Fail("the model's geometry is not valid");
    // Created after the last check that can fail, so no error path has to release it; the caller
    // receives it through `rep`.
    auto* surface = new KORSurfacicRep();
    surface->AddFace(set.Get());
    rep = surface;
    return S_OK;
  }

  std::string _error;
};

// The class serves two interfaces, one for loading and one for the error text. Each needs its own
// tie declaration, tie definition and registration, and the factory is registered separately.
KOR_DECLARE_TIE_ENTRY(KORIWebDocType, PELMWebVZMDocType)
KOR_DECLARE_TIE_ENTRY(KORIWebLastError, PELMWebVZMDocType)
KOR_IMPLEMENT_CLASS(PELMWebVZMDocType, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")
KOR_DEFINE_TIE_ENTRY(KORIWebDocType, PELMWebVZMDocType, KORTiePlain)
KOR_DEFINE_TIE_ENTRY(KORIWebLastError, PELMWebVZMDocType, KORTiePlain)
KOR_DEFINE_FACTORY(PELMWebVZMDocType)
KOR_REGISTER_AT_LOAD(PELMWebVZMDocType, KORIWebDocType)
KOR_REGISTER_AT_LOAD(PELMWebVZMDocType, KORIWebLastError)
KOR_REGISTER_AT_LOAD(KORFactoryPELMWebVZMDocType, KORICreateInstance)
