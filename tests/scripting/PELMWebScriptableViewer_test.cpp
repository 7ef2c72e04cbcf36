/*
 * Runs short XML scripts against new 3D viewers through the KORIWebScript interface and checks
 * what they did. Log3D turns one script into a list of strings: the calls that reached the 3D
 * viewpoint, then those that reached the 2D viewpoint. The table tests compare that list, or the
 * redraw count, with the values in each row. Targets and parsed scripts come from the pelmweb_test
 * helpers, and one test looks up the target's class in the registry.
 */
#include "PELMWebScriptableViewer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KOR2DViewpoint.h"
#include "KOR3DViewpoint.h"
#include "KORComponent.h"
#include "KORIWebScript.h"
#include "KORLightXmlElement.h"
#include "KORLightXmlInputStreamBuffer.h"
#include "KORLightXmlParser.h"
#include "KORPtr.h"
#include "KORViz2DViewer.h"
#include "KORViz3DViewer.h"
#include "PELMWebTestHelpers.h"

namespace {

// Both logs are cleared before the run, so only calls made by the script are returned. The 2D
// calls are appended after all the 3D ones, so the result does not show how calls to the two
// viewpoints were interleaved.
std::vector<std::string> Log3D(const std::string& script) {
  auto viewer = KORPtr<KORViz3DViewer>::Adopt(new KORViz3DViewer());
  viewer->GetMain3DViewpoint()->ClearCallLog();
  viewer->GetMain2DViewpoint()->ClearCallLog();
  EXPECT_EQ(pelmweb_test::MakeScriptTarget()->RunScript(viewer.Get(), pelmweb_test::ParseXml(script)), S_OK);
  std::vector<std::string> log = viewer->GetMain3DViewpoint()->GetCallLog();
  for (const std::string& call : viewer->GetMain2DViewpoint()->GetCallLog()) log.push_back("2D " + call);
  return log;
}

TEST(PELMWebScriptableViewer, IsMadeByNameThroughItsFactory) {
  KORPtr<KORIWebScript> target = pelmweb_test::MakeScriptTarget();
  ASSERT_TRUE(target);
  EXPECT_TRUE(target->GetImpl()->IsAKindOf("PELMWebScriptableViewer"));
  bool listed = false;
  // The supported classes form a linked list that ends in null; the walk accepts the class at any
  // position, so other implementations may be registered too.
  for (const KORSupportedClass* c = KORMetaClass::ListOfSupportedClass("KORIWebScript"); c; c = c->GetNext())
    listed = listed || std::string(c->GetClassName()) == "PELMWebScriptableViewer";
  EXPECT_TRUE(listed);
}

// Unknown elements and commands still give S_OK, and even an empty script redraws once. Without a
// viewer the run is E_FAIL.
TEST(PELMWebScriptableViewer, RedrawsOnceAfterTheLastCommand) {
  const struct {
    const char* script;
    int redraws;
    HRESULT rc;
  } rows[] = {
      {"<Script/>", 1, S_OK},
      {"<Script><Unknown/><StartCommand>Measure</StartCommand><Other/></Script>", 1, S_OK},
      {"<Script><VIEWPOINT type=\"3D\"><Zoom value=\"2\"/></VIEWPOINT><load>x</load></Script>", 1, S_OK},
  };
  // Each row gets its own viewer, so redraws of an earlier row cannot add to the count.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.script);
    auto viewer = KORPtr<KORViz3DViewer>::Adopt(new KORViz3DViewer());
    EXPECT_EQ(pelmweb_test::MakeScriptTarget()->RunScript(viewer.Get(), pelmweb_test::ParseXml(row.script)), row.rc);
    EXPECT_EQ(viewer->GetRedrawCount(), row.redraws);
  }
  EXPECT_EQ(pelmweb_test::MakeScriptTarget()->RunScript(nullptr, pelmweb_test::ParseXml("<Script/>")), E_FAIL);
}

// Missing coordinates read as 0, so an Eye with only x="10" gives SetEye(10,0,0). Element names
// match in any case used here, but the type value does not: "3d" goes to the 2D viewpoint, as does
// no type at all. The 2D viewpoint takes x and y of Eye and ignores Sight.
TEST(PELMWebScriptableViewer, ViewpointAppliesChildrenInOrder) {
  const struct {
    const char* script;
    std::vector<std::string> log;
  } rows[] = {
      {"<S><VIEWPOINT type=\"3D\"><Eye x=\"10\"/></VIEWPOINT></S>", {"SetEye(10,0,0)"}},
      {"<S><VIEWPOINT type=\"3D\"><Zoom value=\"1e3\"/><Zoom value=\"-0.5\"/></VIEWPOINT></S>",
       {"SetZoom(1000)", "SetZoom(-0.5)"}},
      {"<S><VIEWPOINT type=\"3D\"><Projection type=\"2\"/><Sight x=\"0\" y=\"0\" z=\"-1\"/><Up z=\"1\"/>"
       "<Focus value=\"5\"/><Angle value=\"30\"/><Zoom/></VIEWPOINT></S>",
       {"SetSight(0,0,-1)", "SetUp(0,0,1)", "SetFocus(5)", "SetAngle(30)", "SetZoom(0)"}},
      {"<S><viewpoint type=\"3D\"><zoom value=\"2\"/></viewpoint></S>", {"SetZoom(2)"}},
      {"<S><VIEWPOINT type=\"3d\"><Eye x=\"1\" y=\"2\" z=\"3\"/></VIEWPOINT></S>", {"2D SetEye(1,2)"}},
      {"<S><VIEWPOINT><Eye x=\"1\" y=\"2\" z=\"3\"/><Sight x=\"1\"/><Zoom value=\"4\"/></VIEWPOINT></S>",
       {"2D SetEye(1,2)", "2D SetZoom(4)"}},
      {"<S><VIEWPOINT type=\"3D\"/></S>", {}},
      // A value that is not finite refuses the whole element; text that is no
      // number reads as 0.
      {"<S><VIEWPOINT type=\"3D\"><Zoom value=\"2\"/><Eye x=\"1e400\"/></VIEWPOINT></S>", {}},
      {"<S><VIEWPOINT type=\"3D\"><Eye y=\"nan\"/></VIEWPOINT><VIEWPOINT type=\"3D\"><Zoom value=\"3\"/>"
       "</VIEWPOINT></S>",
       {"SetZoom(3)"}},
      {"<S><VIEWPOINT type=\"3D\"><Angle value=\"1e39\"/></VIEWPOINT></S>", {}},
      {"<S><VIEWPOINT><Eye x=\"-inf\"/></VIEWPOINT></S>", {}},
      {"<S><VIEWPOINT type=\"3D\"><Eye x=\"abc\" y=\"2\"/></VIEWPOINT></S>", {"SetEye(0,2,0)"}},
  };
  // In the refused rows a valid Zoom placed before the bad Eye is missing from the log too, so no
  // child may be applied until all have been read. The value 1e39 fits a double but exceeds the
  // largest float, about 3.4e38, and is refused as well. Log3D still expects S_OK for these
  // scripts.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.script);
    EXPECT_EQ(Log3D(row.script), row.log);
  }
}

}  // namespace
