// The units settings component as the options container uses it, against the
// real repository "PELMWebUnits" in the test run's settings folder; a fresh
// process (the built tool) reads what a commit saved.
#include "PELMWebUnitsSettings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "KORComponent.h"
#include "KORDlgCombo.h"
#include "KORDlgDialog.h"
#include "KORDlgMultiList.h"
#include "KORFactoryPELMWebUnitsSettings.h"
#include "KORICreateInstance.h"
#include "KORIWebSettings.h"
#include "KORPtr.h"
#include "KORSettingRepository.h"
#include "KORSystem.h"
#include "PELMWebUnitsRepository.h"
#include "PELMWebViewerDataMember.h"
#include "PelmwebRunner.h"
#include "TestEnvironment.h"

namespace {

// Starts and ends every test with all nine keys at their defaults, saved and
// committed.
class UnitsSettings : public ::testing::Test {
 protected:
  // A failed ASSERT ends SetUp alone and TearDown still runs, which is why TearDown checks both
  // pointers. Reset comes before the dialog, so no value left by an aborted run can reach a page.
  void SetUp() override {
    repository = PELMWebUnitsRepository::Open();
    ASSERT_NE(repository, nullptr);
    Reset();
    dialog = new KORDlgDialog(nullptr, "Options");
  }
  void TearDown() override {
    if (dialog) dialog->RequestDelayedDestruction();
    if (repository) Reset();
  }
  void Reset() {
    // The defaults come from a fresh Values object, read through each key's pointer to member, so
    // a key added to kKeys is reset here too. The commit gives a later CancelSettings these values
    // to go back to.
    const PELMWebUnitsRepository::Values defaults;
    for (const auto& key : PELMWebUnitsRepository::kKeys) {
      const unsigned int value = defaults.*key.field;
      repository->WriteSetting(key.name, &value);
    }
    repository->SaveRepository();
    repository->Commit(0);
  }
  unsigned int Read(const char* key) {
    // A value no test writes: a read that leaves its output alone shows up as 12345 and not as a
    // believable 0.
    unsigned int value = 12345;
    repository->ReadSetting(key, &value);
    return value;
  }
  KORPtr<KORIWebSettings> Instantiate() {
    KORPtr<KORIWebSettings> settings;
    // EXPECT and not ASSERT, since an ASSERT can't be used in a function that returns a value;
    // callers test the pointer themselves.
    EXPECT_EQ(KORInstantiateComponent("PELMWebUnitsSettings", KORIWebSettings::ClassId(), settings.OutVoid()), S_OK);
    return settings;
  }
  // The page's length unit, chosen as the user does.
  static void ChooseLengthUnit(KORDialog* page, int unit) {
    ASSERT_NE(page, nullptr);
    // Row 0 is selected first; the unit then picked lands in unitLength on commit. A failed ASSERT
    // leaves just this helper, and the calling test runs on.
    ASSERT_EQ(dynamic_cast<KORDlgMultiList*>(page->FindDescendant("Selection"))->UserSelect(0), S_OK);
    ASSERT_EQ(dynamic_cast<KORDlgCombo*>(page->FindDescendant("UnitList"))->UserSelect(unit), S_OK);
  }

  KORSettingRepository* repository = nullptr;
  KORDlgDialog* dialog = nullptr;
};

TEST_F(UnitsSettings, MadeByItsFactory) {
  KORPtr<KORIWebSettings> settings = Instantiate();
  ASSERT_TRUE(settings);
  KORUnicodeString title;
  EXPECT_EQ(settings->GetTitle(title), S_OK);
  EXPECT_EQ(title.ToUTF8(), "Units");
  int owner = 0;
  EXPECT_EQ(settings->SetOwner(&owner), S_OK);
  EXPECT_EQ(dynamic_cast<PELMWebUnitsSettings*>(settings->GetImpl())->GetOwner(), &owner);

  KORPtr<KORFactoryPELMWebUnitsSettings> factory =
      KORPtr<KORFactoryPELMWebUnitsSettings>::Adopt(new KORFactoryPELMWebUnitsSettings());
  EXPECT_EQ(factory->CreateInstance(nullptr), E_FAIL);
  void* made = nullptr;
  ASSERT_EQ(factory->CreateInstance(&made), S_OK);
  auto* object = static_cast<KORBaseUnknown*>(made);
  EXPECT_STREQ(object->IsA(), "PELMWebUnitsSettings");
  EXPECT_EQ(dynamic_cast<PELMWebUnitsSettings*>(object)->GetFrame(), nullptr);
  // The raw pointer from CreateInstance carries a reference that no KORPtr takes over here, so the
  // test gives it back.
  object->Release();
}

TEST_F(UnitsSettings, CommitIsSeenByTheFormatterAndByAFreshProcess) {
  KORPtr<KORIWebSettings> settings = Instantiate();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->CreateFrame(nullptr), S_OK);  // nothing made
  EXPECT_EQ(settings->LoadSettings(), S_OK);        // nothing to fill
  ASSERT_EQ(settings->CreateFrame(dialog), S_OK);
  KORDialog* page = dialog->FindDescendant("UnitsSettingsFrame");
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(settings->LoadSettings(), S_OK);
  // Unit 2 is the inch, so 25.4 mm become 1 in. Until CommitSettings the choice stays in the page,
  // and the formatter goes on printing millimetres.
  ChooseLengthUnit(page, 2);
  EXPECT_EQ(PELMWebViewerDataMember::DoubleToStringWithUnit(25.4, "LENGTH", 0).ToUTF8(), "25.4 mm");  // not yet
  ASSERT_EQ(settings->CommitSettings(), S_OK);
  EXPECT_EQ(PELMWebViewerDataMember::DoubleToStringWithUnit(25.4, "LENGTH", 0).ToUTF8(), "1 in");
  EXPECT_EQ(Read("unitLength"), 2u);

  const std::string tool = std::string(PELMWEB_TEST_BINARY_DIR) + "/tools/pelmweb";
  // The checks within this process are done by now, so they count even where the tool can't be
  // run.
  if (::access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "pelmweb is not built";
  // The tool runs with this process's environment, so the same settings folder.
  const pelmweb_test::RunResult fresh = pelmweb_test::RunPelmweb({"units", "format", "25.4", "--magnitude", "LENGTH"});
  EXPECT_EQ(fresh.exitCode, 0) << fresh.err;
  EXPECT_EQ(fresh.out, "1 in\n");
}

TEST_F(UnitsSettings, CancelUndoesWhatWasNotCommitted) {
  KORPtr<KORIWebSettings> settings = Instantiate();
  ASSERT_TRUE(settings);
  const unsigned int metre = 1;
  // A write shows in reads at once, before a commit. Cancelling goes back to the last committed
  // state, here the 0 from Reset.
  ASSERT_EQ(repository->WriteSetting("unitArea", &metre), S_OK);
  EXPECT_EQ(Read("unitArea"), 1u);
  ASSERT_EQ(settings->CancelSettings(), S_OK);
  EXPECT_EQ(Read("unitArea"), 0u);
  EXPECT_EQ(PELMWebViewerDataMember::DoubleToStringWithUnit(5, "AREA", 0).ToUTF8(), "5 mm2");

  // Without a page, a commit still saves and commits the repository.
  ASSERT_EQ(repository->WriteSetting("unitArea", &metre), S_OK);
  ASSERT_EQ(settings->CommitSettings(), S_OK);
  // The commit made 1 the state to return to, so this cancel keeps it.
  ASSERT_EQ(settings->CancelSettings(), S_OK);
  EXPECT_EQ(Read("unitArea"), 1u);
}

TEST_F(UnitsSettings, KeepsItsPageWhenTheParentLetsItGo) {
  KORPtr<KORIWebSettings> settings = Instantiate();
  ASSERT_TRUE(settings);
  ASSERT_EQ(settings->CreateFrame(dialog), S_OK);
  // Fetched while the dialog can still be searched. Once the dialog has gone, the raw pointer
  // relies on the reference the settings component holds.
  KORDialog* page = dialog->FindDescendant("UnitsSettingsFrame");
  dialog->RequestDelayedDestruction();  // the page's parent, and its reference, go
  // Keeps TearDown from asking for the destruction a second time.
  dialog = nullptr;
  ASSERT_EQ(settings->LoadSettings(), S_OK);
  ChooseLengthUnit(page, 1);
  ASSERT_EQ(settings->CommitSettings(), S_OK);
  EXPECT_EQ(Read("unitLength"), 1u);
}

TEST_F(UnitsSettings, AFailedSaveIsReported) {
  KORPtr<KORIWebSettings> settings = Instantiate();
  ASSERT_TRUE(settings);
  ASSERT_EQ(settings->CreateFrame(dialog), S_OK);
  ASSERT_EQ(settings->LoadSettings(), S_OK);
  // The settings folder becomes a plain file for the commit.
  const char* folder = KORGetEnv("KOR_SETTINGS_PATH");
  ASSERT_NE(folder, nullptr);
  const std::string moved = std::string(folder) + ".moved";
  ASSERT_EQ(std::rename(folder, moved.c_str()), 0);
  pelmweb_test::WriteTextFile(folder, "not a folder");
  ::testing::internal::CaptureStderr();
  // The result is stored and checked once the folder is back: an ASSERT failing in between would
  // leave the settings folder renamed for TearDown and later tests.
  const HRESULT committed = settings->CommitSettings();
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  std::remove(folder);
  ASSERT_EQ(std::rename(moved.c_str(), folder), 0);
  EXPECT_EQ(committed, E_FAIL);
  EXPECT_NE(warnings.find("not saved"), std::string::npos) << warnings;
}

}  // namespace
