/*
 * Checks the event name functions of two classes with one table, in which each row pairs a static
 * function with the exact text it must return. The loop calls the function twice, once for the
 * text and once to compare the pointer. It then looks the text up in the class registry, where a
 * notification class of that name must exist.
 */
#include "PELMWebViewerEvents.h"

#include <gtest/gtest.h>

#include <string>

#include "KORMetaClass.h"
#include "KORNotification.h"
#include "PELMWebViewerPrivateEvents.h"

namespace {

// A name joins three parts without separators: PELMWebViewerEvents, VIEWER_CLOSED and Evt give
// "PELMWebViewerEventsVIEWER_CLOSEDEvt". The private events carry the prefix of their own class.
// The spelling DESACTIVATED is part of the text, so changing it changes the event's name.
TEST(PELMWebViewerEvents, NamesAreClassNameEventNameAndEvt) {
  const struct {
    const char* (*function)();
    const char* name;
  } rows[] = {
      {&PELMWebViewerEvents::APPLICATION_EXIT, "PELMWebViewerEventsAPPLICATION_EXITEvt"},
      {&PELMWebViewerEvents::DOCUMENT_LOADED, "PELMWebViewerEventsDOCUMENT_LOADEDEvt"},
      {&PELMWebViewerEvents::DOCUMENT_REMOVED, "PELMWebViewerEventsDOCUMENT_REMOVEDEvt"},
      {&PELMWebViewerEvents::HIDE_ELEMENT, "PELMWebViewerEventsHIDE_ELEMENTEvt"},
      {&PELMWebViewerEvents::KEYBOARD_EVENT, "PELMWebViewerEventsKEYBOARD_EVENTEvt"},
      {&PELMWebViewerEvents::PLUGIN_EVENT, "PELMWebViewerEventsPLUGIN_EVENTEvt"},
      {&PELMWebViewerEvents::RENDERING_CHANGE, "PELMWebViewerEventsRENDERING_CHANGEEvt"},
      {&PELMWebViewerEvents::SETTINGS_CHANGE, "PELMWebViewerEventsSETTINGS_CHANGEEvt"},
      {&PELMWebViewerEvents::SHOW_ELEMENT, "PELMWebViewerEventsSHOW_ELEMENTEvt"},
      {&PELMWebViewerEvents::UNEXPECTED_SOCKET_REQUEST, "PELMWebViewerEventsUNEXPECTED_SOCKET_REQUESTEvt"},
      {&PELMWebViewerEvents::VIEWER_ACTIVATED, "PELMWebViewerEventsVIEWER_ACTIVATEDEvt"},
      {&PELMWebViewerEvents::VIEWER_CHANGED, "PELMWebViewerEventsVIEWER_CHANGEDEvt"},
      {&PELMWebViewerEvents::VIEWER_CLOSED, "PELMWebViewerEventsVIEWER_CLOSEDEvt"},
      {&PELMWebViewerEvents::VIEWER_CREATED, "PELMWebViewerEventsVIEWER_CREATEDEvt"},
      {&PELMWebViewerEvents::VIEWER_DESACTIVATED, "PELMWebViewerEventsVIEWER_DESACTIVATEDEvt"},
      {&PELMWebViewerEvents::VIEWER_RENAMED, "PELMWebViewerEventsVIEWER_RENAMEDEvt"},
      {&PELMWebViewerPrivateEvents::D7_ATTACHED, "PELMWebViewerPrivateEventsD7_ATTACHEDEvt"},
      {&PELMWebViewerPrivateEvents::D7_DETACHED, "PELMWebViewerPrivateEventsD7_DETACHEDEvt"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Kept for the pointer check below: EXPECT_EQ on two char pointers compares addresses, where
    // EXPECT_STREQ would also accept a new copy of the text.
    const char* first = row.function();
    EXPECT_STREQ(first, row.name);
    EXPECT_EQ(row.function(), first);  // the same pointer every time
    // The name is a notification class of the framework.
    KORMetaClass* meta = KORMetaClass::FindMetaObject(row.name);
    // The lines below dereference the class object, so a missing one ends the test here and later
    // rows are not checked.
    ASSERT_NE(meta, nullptr);
    EXPECT_TRUE(meta->IsAKindOf(KORNotification::MetaObject()));
    EXPECT_STREQ(meta->GetExtendedClassName(), "KORNull");
    EXPECT_STREQ(meta->GetFrameworkName(), "PELMWebViewer");
  }
}

}  // namespace
