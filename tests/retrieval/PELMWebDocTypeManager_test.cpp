// The document type manager: built-in kinds, components fetched as plug-ins
// from the container simulator (a process of its own), names refused before
// any contact, and the 2D fallback.
#include "PELMWebDocTypeManager.h"

#include <gtest/gtest.h>

#include <string>

#include "KORComponentFactory.h"
#include "KORIWebDocType.h"
#include "KORPtr.h"
#include "KORSurfacicRep.h"
#include "KORViz2DViewer.h"
#include "KORViz3DViewer.h"
#include "PELMWebCustomBase.h"
#include "PELMWebHeadlessHost.h"
#include "PELMWebTestContainer.h"

// A generic 2D document type of the tests' own: every buffer becomes an
// empty representation.
class PELMWeb2DDocType final : public KORBaseUnknown {
  KOR_DECLARE_CLASS(PELMWeb2DDocType)
 public:
  // The name and the bytes are ignored, so any input, such as the "x" of the fallback test, gives
  // the same empty representation.
  HRESULT GetRepFromFile(const KORUnicodeString&, KORRep*& rep) { return GetRepFromBuffer(nullptr, 0, rep); }
  HRESULT GetRepFromBuffer(const char*, std::int32_t, KORRep*& rep) {
    // The reference from new passes to the caller, who has to adopt or release it.
    rep = new KORSurfacicRep();
    return S_OK;
  }
  HRESULT SetDocumentType(const KORString&) { return S_OK; }
  HRESULT LoadAssemblyFromFile(const KORUnicodeString&, const float*, KORIWebPSNode_var&) { return E_FAIL; }
  HRESULT LoadAssemblyFromBuffer(char*, std::int32_t, const float*, KORIWebPSNode_var&) { return E_FAIL; }
  HRESULT GetSupportedTypes(KORListValKORUnicodeString&) { return S_OK; }
  HRESULT GetDocumentType(const KORUnicodeString&, std::int32_t& kind) {
    // The same kind that the built-in "Cgm" has.
    kind = 16;
    return S_OK;
  }
  HRESULT SetViewer(KORVizViewer*) { return S_OK; }

 private:
  ~PELMWeb2DDocType() override = default;
};

// The class is registered for KORIWebDocType and its factory for KORICreateInstance while the test
// program loads, so the type is there before the first test runs.
KOR_DECLARE_TIE_ENTRY(KORIWebDocType, PELMWeb2DDocType)
KOR_IMPLEMENT_CLASS(PELMWeb2DDocType, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")
KOR_DEFINE_TIE_ENTRY(KORIWebDocType, PELMWeb2DDocType, KORTiePlain)
KOR_DEFINE_FACTORY(PELMWeb2DDocType)
KOR_REGISTER_AT_LOAD(PELMWeb2DDocType, KORIWebDocType)
KOR_REGISTER_AT_LOAD(KORFactoryPELMWeb2DDocType, KORICreateInstance)

namespace {

// A single box: six faces of two triangles each give the 12 triangles checked below.
const std::string kModel = "VZM 1\npart p\n  box 0 0 0  1 2 3\nend\n";

// A viewer host beside a container: its control port and installation.
class DocTypes : public ::testing::Test {
 protected:
  DocTypes() : _path("KOR_PLUGIN_PATH", _container.BinFolder().c_str()), _host(PELMWebViewer3D) {
    _host.GetCustom()->_socketPortOfControl = _container.ControlPort();
    _manager.SetViewer(_host.GetViewer());
  }
  // The plug-in names asked of the container so far.
  std::vector<std::string> Asked() {
    // Stopped first, so that the list of exchanges no longer grows while it is read. Call this
    // last in a test, after the loads that may need the container.
    _container.Stop();
    std::vector<std::string> names;
    // An exchange without a "plugin" field is listed as "?", so it still spoils a comparison with
    // an empty list.
    for (const auto& x : _container.Exchanges()) names.push_back(x.value("plugin", "?"));
    return names;
  }

  // The order of these members matters: _path reads the folder of _container, and the constructor
  // body uses the other two. They are destroyed in reverse, so the manager goes before the host
  // whose viewer it was given, and the container goes last.
  pelmweb_test::TestContainer _container;
  pelmweb_test::ScopedEnv _path;
  PELMWebHeadlessHost _host;
  PELMWebDocTypeManager _manager;
};

TEST_F(DocTypes, BuiltInKindsNeedNoComponent) {
  const struct {
    const char* type;
    std::int32_t kind;
  } rows[] = {{"KORPSLayout", 8}, {"korproduct", 8}, {"PART_LIST", 8}, {"kpack", 8},
              {"VZM", 2},         {"korpart", 2},    {"Cgm", 16}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.type);
    std::int32_t kind = 0;
    // Built-in kinds answer 1, not S_OK; a kind that a component reports comes with S_OK, as "dwg"
    // does in the last test.
    EXPECT_EQ(_manager.GetDocumentType(row.type, kind), 1);
    EXPECT_EQ(kind, row.kind);
  }
  EXPECT_TRUE(Asked().empty());
}

TEST_F(DocTypes, AMissingComponentComesOnceAsAPlugin) {
  KORRep* made = nullptr;
  ASSERT_EQ(_manager.GetRepFromBuffer("vzm", kModel.data(), static_cast<std::int32_t>(kModel.size()), made), S_OK)
      << _manager.GetLastError().ToUTF8();
  // Adopt takes over the reference handed out by the manager without adding one.
  auto rep = KORPtr<KORRep>::Adopt(made);
  auto* surface = dynamic_cast<KORSurfacicRep*>(rep.Get());
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->GetTriangleCount(), 12u);
  // Registered now: an empty type means "VZM", and nothing more is asked.
  ASSERT_EQ(_manager.GetRepFromBuffer("", kModel.data(), static_cast<std::int32_t>(kModel.size()), made), S_OK);
  // The unnamed KORPtr releases the representation at the end of this statement, so made must not
  // be read until the next call has set it.
  KORPtr<KORRep>::Adopt(made);
  // Bad bytes: the component's own reason.
  EXPECT_EQ(_manager.GetRepFromBuffer("vzm", "STL?", 4, made), E_FAIL);
  // A failed load sets the pointer to null, so the stale one from the load before does not
  // survive.
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(_manager.GetLastError().ToUTF8(), "line 1: not a light model (VZM 1)");
  // A type the container has no plug-in for.
  EXPECT_EQ(_manager.GetRepFromBuffer("step", "x", 1, made), E_FAIL);
  // Four loads but two questions. The name asked for is the type in capitals with "_plugin" added:
  // "step" gives "STEP_plugin".
  EXPECT_EQ(Asked(), (std::vector<std::string>{"VZM_plugin", "STEP_plugin"}));
}

TEST_F(DocTypes, TypesThatCannotNameAClassAreRefusedWithoutContact) {
  KORRep* made = nullptr;
  std::int32_t kind = 0;
  for (const std::string& type :
       {std::string("../x"), std::string("a b"), std::string("v/zm"), std::string(65, 'a'), std::string("\xc3\xbc")}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(_manager.GetRepFromBuffer(type.c_str(), "x", 1, made), E_FAIL);
    EXPECT_EQ(_manager.GetDocumentType(type.c_str(), kind), E_FAIL);
    // A refused type still writes kind: it starts at 0 here and reads 1 afterwards.
    EXPECT_EQ(kind, 1);
  }
  EXPECT_TRUE(Asked().empty());
}

TEST_F(DocTypes, A2DViewerFallsBackToTheGeneric2DTypeForRepresentationsOnly) {
  KORRep* made = nullptr;
  EXPECT_EQ(_manager.GetRepFromBuffer("dwg", "x", 1, made), E_FAIL);  // 3D: no fallback
  auto flat = KORPtr<KORViz2DViewer>::Adopt(new KORViz2DViewer());
  // The viewer in place decides about the fallback: the same "dwg" call has just failed under the
  // host's 3D viewer.
  _manager.SetViewer(flat.Get());
  ASSERT_EQ(_manager.GetRepFromBuffer("dwg", "x", 1, made), S_OK);
  KORPtr<KORRep>::Adopt(made);
  KORIWebPSNode_var root;
  char data[] = "x";
  EXPECT_EQ(_manager.LoadAssemblyFromBuffer("dwg", data, 1, nullptr, root), E_FAIL);
  std::int32_t kind = 0;
  EXPECT_EQ(_manager.GetDocumentType("dwg", kind), S_OK);
  EXPECT_EQ(kind, 16);
}

}  // namespace
