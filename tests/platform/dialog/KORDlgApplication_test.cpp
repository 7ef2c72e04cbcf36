/*
 * Checks the log of toolkit calls and the registration of the main application. Toolkit functions
 * and the application's Destroy add their names to one shared log, so the test clears it before
 * and after use. Registering an application gives back the one registered before.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KORApplication.h"
#include "KORDlgCallLog.h"
#include "KORDlgToolkit.h"
#include "KORInteractiveApplication.h"

namespace {

TEST(KORDlgApplicationTest, ToolkitAndApplicationCallsAreRecordedInOrder) {
  KORDlgCallLog::Clear();
  KORInteractiveApplication application;
  EXPECT_EQ(KORApplication::SetMainApplication(&application), nullptr);
  ASSERT_EQ(KORApplication::MainApplication(), &application);

  KORDlgInitIconList();
  DetachFromExternalWindow();
  if (auto* interactive = dynamic_cast<KORInteractiveApplication*>(KORApplication::MainApplication()))
    interactive->Destroy();
  KORDlgInitIconList();

  EXPECT_EQ(KORDlgCallLog::Calls(),
            (std::vector<std::string>{"KORDlgInitIconList", "DetachFromExternalWindow",
                                      "KORInteractiveApplication::Destroy", "KORDlgInitIconList"}));
  EXPECT_EQ(KORDlgCallLog::Count("KORDlgInitIconList"), 2);
  // A null name matches no call and counts as 0.
  EXPECT_EQ(KORDlgCallLog::Count(nullptr), 0);
  EXPECT_EQ(application.GetDestroyCount(), 1);
  // Destroying only records: the application is still the main one.
  EXPECT_EQ(KORApplication::MainApplication(), &application);

  EXPECT_EQ(KORApplication::SetMainApplication(nullptr), &application);
  EXPECT_EQ(KORApplication::MainApplication(), nullptr);
  KORDlgCallLog::Clear();
  EXPECT_TRUE(KORDlgCallLog::Calls().empty());
}

TEST(KORDlgApplicationTest, AnApplicationGoingAwayIsNoLongerTheMainOne) {
  {
    // Ends with this block while still registered, so its destructor has to withdraw it, or
    // MainApplication would return a dead stack object.
    KORInteractiveApplication application;
    KORApplication::SetMainApplication(&application);
  }
  EXPECT_EQ(KORApplication::MainApplication(), nullptr);
}

}  // namespace
