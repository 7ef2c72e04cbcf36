// The command elements of a script ("StartCommand", "Rendering",
// "PredefinedViews") through the viewer's command manager, on a headless
// host with its view toolbar.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "KOR3DViewpoint.h"
#include "KORComponent.h"
#include "KORDlgIconBox.h"
#include "KORIWebToolbarItem.h"
#include "KORPtr.h"
#include "KORSurfacicRep.h"
#include "KORTriangleSet.h"
#include "KORVizViewer.h"
#include "PELMWebCmdManager.h"
#include "PELMWebHeadlessHost.h"
#include "PELMWebTestHelpers.h"
#include "PELMWebViewerDataMember.h"
#include "TestEnvironment.h"

namespace {

using pelmweb_test::ParseXml;

// Walks from the master toolbar item to the view toolbar and then to the named box. "?" marks a
// failed step, which keeps a missing toolbar apart from a box with nothing selected, given as an
// empty string.
std::string Selected(const char* box) {
  KORPtr<KORIWebToolbarItem> master, toolbar, item;
  if (FAILED(PELMWebViewerDataMember::GetMasterToolbarItem(*master.Out()))) return "?";
  if (FAILED(master->GetSubItem("PELMARWebView_Toolbar", *toolbar.Out()))) return "?";
  if (FAILED(toolbar->GetSubItem(box, *item.Out()))) return "?";
  return dynamic_cast<KORDlgIconBox*>(item->GetImpl(0))->GetSelect().Str();
}

// A host whose viewer has a command manager, and a box (0,0,0)-(2,4,6) in
// its scene.
class ScriptCommands : public ::testing::Test {
 protected:
  // The manager is made from the viewer of the host, so the host has to be declared, and thereby
  // built, before it. Adopt takes over the reference that comes with new.
  ScriptCommands() : _manager(KORPtr<PELMWebCmdManager>::Adopt(new PELMWebCmdManager(_host.GetViewer()))) {
    _host.SetCmdManager(_manager.Get());
    // One triangle is enough: its three corners reach both ends of the box on each axis.
    std::vector<float> corners = {0, 0, 0, 2, 4, 6, 2, 0, 6};
    auto set = KORTriangleSet::Create(corners, {}, {}, KORTriangleSet::NormalBinding::kNone);
    auto rep = KORPtr<KORSurfacicRep>::Adopt(new KORSurfacicRep());
    rep->AddFace(set.Get());
    _host.GetViewer()->GetMain3DViewpoint()->GetRootRep()->AddChild(rep.Get());
  }
  // Members are destroyed in reverse order, the manager before the host, so the host must let go
  // of it first.
  ~ScriptCommands() override { _host.SetCmdManager(nullptr); }
  void Run(const std::string& script) {
    EXPECT_EQ(pelmweb_test::MakeScriptTarget()->RunScript(_host.GetViewer(), ParseXml(script)), S_OK);
  }
  KORVizViewer* Viewer() { return _host.GetViewer(); }

  // Loaded before the manager is made, so that it knows the test commands.
  static bool LoadTestCommands() {
    // The plugin folder is set only for the duration of this call.
    pelmweb_test::ScopedEnv path("KOR_PLUGIN_PATH", PELMWEB_TEST_CONTAINER_PLUGIN_DIR);
    return KORGetEntryPoint("libPELMWebTestCommands.so") != nullptr;
  }

  // Declared first so that its initializer runs before the constructor makes the manager.
  bool _loaded = LoadTestCommands();
  PELMWebHeadlessHost _host;
  KORPtr<PELMWebCmdManager> _manager;
};

TEST_F(ScriptCommands, RenderingChangesTheStyleAndSelectsItInTheToolbar) {
  Run("<Script><Rendering>Wireframe</Rendering></Script>");
  EXPECT_EQ(Viewer()->GetRenderStyle(), "Wireframe");
  EXPECT_EQ(Selected("Rendering"), "Wireframe");
  // A style the view command does not know: the toolbar is left alone.
  Run("<Script><Rendering>Chrome</Rendering><PredefinedViews>Sideways</PredefinedViews></Script>");
  EXPECT_EQ(Viewer()->GetRenderStyle(), "Wireframe");
  EXPECT_EQ(Selected("Rendering"), "Wireframe");
  // An unknown view selects nothing, and the empty result also shows that the box itself was
  // found.
  EXPECT_EQ(Selected("PredefinedViews"), "");
}

TEST_F(ScriptCommands, PredefinedViewsFrameTheSceneFromEachSide) {
  const struct {
    const char* view;
    float sight[3];
  } rows[] = {{"Front", {0, 1, 0}},
              {"Back", {0, -1, 0}},
              {"Left", {1, 0, 0}},
              {"Right", {-1, 0, 0}},
              {"Top", {0, 0, -1}},
              {"Bottom", {0, 0, 1}},
              {"iso", {-0.57735f, 0.57735f, -0.57735f}}};
  // The centre is half of (2,4,6). The radius is half the diagonal, sqrt(56) / 2 or about 3.74,
  // that of the sphere around the box.
  const double centre[3] = {1, 2, 3};
  const double radius = std::sqrt(4.0 + 16.0 + 36.0) / 2.0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.view);
    Run(std::string("<Script><PredefinedViews>") + row.view + "</PredefinedViews></Script>");
    const KOR3DViewpoint* v = Viewer()->GetMain3DViewpoint();
    const float sight[3] = {v->GetSight().x, v->GetSight().y, v->GetSight().z};
    const float eye[3] = {v->GetEye().x, v->GetEye().y, v->GetEye().z};
    const float up[3] = {v->GetUp().x, v->GetUp().y, v->GetUp().z};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(sight[k], row.sight[k], 1e-4);
    // A zero dot product means that the up direction is perpendicular to the sight.
    EXPECT_NEAR(sight[0] * up[0] + sight[1] * up[1] + sight[2] * up[2], 0.0, 1e-5);
    // The eye looks at the centre from far enough to see the whole box.
    double distance = 0;
    // Projects the way from eye to centre onto the sight. Going that far along the sight must then
    // land on the centre, which fails if the eye is off the axis.
    for (int k = 0; k < 3; ++k) distance += (centre[k] - eye[k]) * sight[k];
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(eye[k] + sight[k] * distance, centre[k], 1e-3);
    // The factor pi / 360 turns the full opening angle in degrees into half of it in radians.
    // Distance times the sine of that half is the radius of the largest sphere that fits the view,
    // so it must not be less than that of the box.
    EXPECT_GE(distance * std::sin(v->GetAngle() * 3.14159265 / 360.0), radius - 1e-3);
    // The box shows the name as the script wrote it, with "iso" in lower case too.
    EXPECT_EQ(Selected("PredefinedViews"), row.view);
  }
}

// A model with coordinates near the ends of the float range (a binary STL
// may carry them): every predefined view gives a camera of finite values
// that looks along its direction.
TEST_F(ScriptCommands, PredefinedViewsOfAHugeModelKeepTheCameraFinite) {
  // The corners span 6e38, more than the largest float of about 3.4e38, so a size computed in
  // float would become infinite and spread into the camera.
  for (const float big : {3e38f, -3.3e38f}) {
    SCOPED_TRACE(big);
    std::vector<float> corners = {-3e38f, -3e38f, -3e38f, 3e38f, 3e38f, 3e38f, big, 0, big};
    auto set = KORTriangleSet::Create(corners, {}, {}, KORTriangleSet::NormalBinding::kNone);
    auto rep = KORPtr<KORSurfacicRep>::Adopt(new KORSurfacicRep());
    rep->AddFace(set.Get());
    Viewer()->GetMain3DViewpoint()->GetRootRep()->AddChild(rep.Get());
    for (const char* view : {"Front", "Back", "Left", "Right", "Top", "Bottom", "Iso"}) {
      SCOPED_TRACE(view);
      Run(std::string("<Script><PredefinedViews>") + view + "</PredefinedViews></Script>");
      const KOR3DViewpoint* v = Viewer()->GetMain3DViewpoint();
      for (float value : {v->GetEye().x, v->GetEye().y, v->GetEye().z, v->GetSight().x, v->GetSight().y,
                          v->GetSight().z, v->GetUp().x, v->GetUp().y, v->GetUp().z, v->GetFocus()})
        EXPECT_TRUE(std::isfinite(value)) << value;
      EXPECT_GT(v->GetFocus(), 0.f);
      EXPECT_EQ(Selected("PredefinedViews"), view);
    }
    // Taken out again so that the second row is framed without the triangle of the first.
    Viewer()->GetMain3DViewpoint()->GetRootRep()->RemoveChild(rep.Get());
  }
}

TEST_F(ScriptCommands, StartCommandHandsNameArgumentsAndArchiveToTheManager) {
  pelmweb_test::TempFolder folder;
  // The test commands write their calls to the file named here, so it must be set before the
  // script runs.
  pelmweb_test::ScopedEnv log("PELMWEB_TESTCMD_LOG", (folder / "calls.log").c_str());
  // Without the plugin the commands do not exist, and the checks below would say nothing about the
  // script.
  ASSERT_TRUE(_loaded);
  Run("<Script><StartCommand>PELMWebTestCmdS1R2</StartCommand>"
      "<StartCommand arguments=\"two words\" archive=\"Elsewhere_plugin\">PELMWebTestCmdS1R2</StartCommand></Script>");
  // A missing log reads as empty text, so the searches fail with a message instead of an access to
  // an absent value.
  const std::string calls = pelmweb_test::ReadTextFile(folder / "calls.log").value_or("");
  EXPECT_NE(calls.find(" Start\n"), std::string::npos) << calls;  // both attributes absent: empty arguments
  EXPECT_NE(calls.find(" Start two words\n"), std::string::npos) << calls;
  // Both commands are still on the stack of the manager, so the second start did not replace the
  // first.
  EXPECT_EQ(_manager->GetStackedCount(), 2);
}

// A host without a manager is valid: the script still reports success, but the style keeps its
// default and the toolbar, though present, has nothing selected.
TEST(ScriptCommandsWithoutManager, DoNothing) {
  PELMWebHeadlessHost host;
  const std::string script = "<Script><Rendering>Wireframe</Rendering><PredefinedViews>Top</PredefinedViews></Script>";
  EXPECT_EQ(pelmweb_test::MakeScriptTarget()->RunScript(host.GetViewer(), ParseXml(script)), S_OK);
  EXPECT_EQ(host.GetViewer()->GetRenderStyle(), "Shading");
  EXPECT_EQ(Selected("Rendering"), "");
  EXPECT_EQ(host.GetViewer()->GetMain3DViewpoint()->GetSight().z, -1.f);
}

}  // namespace
