/*
 * Exercises the trace dialog, which decides for each traced item whether it is selected and up to
 * which priority it writes. The fixture gives each test a folder of its own and points
 * KORUserSettingPath at it, so a settings file has to be written before MakeDialog is called.
 * Items come into being at the first GetItem for their name and take their state from the file, or
 * else from the automatic settings. User clicks, typed values and button presses are then
 * simulated on the widgets, and the saved file is parsed again. The last tests use child
 * processes, because settings must outlive the process and a save may be killed.
 */
#include "PELMWebTraceDialog.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "KORDlgCheckButton.h"
#include "KORDlgContainer.h"
#include "KORDlgPushButton.h"
#include "KORDlgSpinner.h"
#include "PELMWebTestHelpers.h"
#include "TestEnvironment.h"
#include "TraceTestSupport.h"

namespace {

using pelmweb_test::ReadTextFile;
using pelmweb_test::ScopedEnv;
using pelmweb_test::TempFolder;
using pelmweb_test::WriteTextFile;

// A trace dialog reading its settings from a folder of the test's own.
class TraceDialogTest : public ::testing::Test {
 protected:
  TraceDialogTest() : _settingsPath("KORUserSettingPath", _folder.Path().c_str()) {}
  ~TraceDialogTest() override {
    // The dialogs are asked to go rather than deleted here. This body runs before the members are
    // destroyed, so the folder and the variable still exist at that moment.
    for (PELMWebTraceDialog* dialog : _dialogs) dialog->RequestDelayedDestruction();
  }

  // The fixture keeps the pointer for its destructor, so a test may make several dialogs, one for
  // each table row for instance, and never deletes them itself.
  PELMWebTraceDialog* MakeDialog() {
    _dialogs.push_back(new PELMWebTraceDialog(nullptr));
    return _dialogs.back();
  }
  void WriteSettings(const std::string& xml) { WriteTextFile(SettingsFile(), xml); }
  std::string SettingsFile() const { return _folder / "PELMARWebViewerTrace.xml"; }

  template <class T>
  static T* Find(PELMWebTraceDialog* dialog, const char* name) {
    // A name that is not found stays null through the cast, and a widget of another class becomes
    // null too, so one null check covers both.
    return dynamic_cast<T*>(dialog->FindDescendant(name));
  }

  // Must stay declared before _settingsPath: members are initialised in declaration order, and the
  // variable's value is taken from this folder's path.
  TempFolder _folder;
  ScopedEnv _settingsPath;
  std::vector<PELMWebTraceDialog*> _dialogs;
};

TEST_F(TraceDialogTest, WidgetsLayoutAndTexts) {
  PELMWebTraceDialog* dialog = MakeDialog();
  EXPECT_EQ(dialog->GetName(), "PELMWebTraceDialog");
  EXPECT_EQ(dialog->GetStyle(), 0x10000000);
  EXPECT_EQ(dialog->GetTitle(), "Trace");
  EXPECT_EQ(dialog->GetResourceFilename(0), "PELMWebTraceDialog");
  EXPECT_EQ(dialog->GetVisibility(), KORDlgHide);

  KORDialog* buttons = dialog->FindDescendant("PELMWebTraceDialogButtonsFrame");
  ASSERT_NE(buttons, nullptr);
  EXPECT_EQ(buttons->GetStyle(), 0x80000);
  const char* controls[] = {"PELMWebTraceDialogButtonUnselectAll", "PELMWebTraceDialogButtonSelectAll",
                            "PELMWebTraceDialogButtonAutoSelect", "PELMWebTraceDialogSpinnerAutoPriority",
                            "PELMWebTraceDialogButtonSave"};
  const char* texts[] = {"Unselect all", "Select all", "Select new items", "Priority of new items", "Save"};
  // An ASSERT, because the loop below indexes five children and would run past the end of a
  // shorter list.
  ASSERT_EQ(buttons->GetChildren().size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(controls[i]);
    EXPECT_EQ(buttons->GetChildren()[i]->GetName(), controls[i]);
    EXPECT_EQ(buttons->GetChildren()[i]->GetTitle(), texts[i]);
  }
  ASSERT_EQ(buttons->GetAttachments().size(), 1u);
  EXPECT_EQ(buttons->GetAttachments()[0].children, buttons->GetChildren());  // one row, left to right

  auto* spinner = Find<KORDlgSpinner>(dialog, "PELMWebTraceDialogSpinnerAutoPriority");
  ASSERT_NE(spinner, nullptr);
  EXPECT_EQ(spinner->GetStyle(), 0x40000);
  EXPECT_EQ(spinner->GetMinimum(), 1.0);
  EXPECT_EQ(spinner->GetMaximum(), 9.0);
  // Eight steps from 1 to 9 make each step exactly 1, which the stepping in UserActions relies on.
  EXPECT_EQ(spinner->GetStepCount(), 8);
  EXPECT_EQ(spinner->GetRangeMode(), 1);
  EXPECT_EQ(spinner->GetFormat(), "%g");
  EXPECT_EQ(spinner->GetVisibleTextWidth(), 2);
  EXPECT_EQ(spinner->GetValue(), 1.0);

  auto* container = Find<KORDlgContainer>(dialog, "PELMWebTraceDialogItemsContainer");
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(container->GetRectDimensions(), (KORDlgRect{1, 1, 300, 200}));
  KORDialog* items = container->FindDescendant("PELMWebTraceDialogItemsFrame");
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(items->GetStyle(), 0x80000);
  // The buttons frame above the items container.
  ASSERT_EQ(dialog->GetChildren().size(), 2u);
  EXPECT_EQ(dialog->GetChildren()[0], buttons);
  EXPECT_EQ(dialog->GetChildren()[1], container);

  PELMWebTraceItem* item = dialog->GetItem("PELMWebSelector");
  EXPECT_EQ(item->GetName(), "PELMWebTraceItem_PELMWebSelector");
  EXPECT_EQ(item->GetStyle(), 0x80000);
  EXPECT_EQ(item->GetParent(), items);
  EXPECT_EQ(item->GetResourceFilename(0), "PELMWebTraceItem");
  EXPECT_EQ(item->GetSelectButton()->GetName(), "PELMWebTraceItem_PELMWebSelectorSelectButton");
  EXPECT_EQ(item->GetSelectButton()->GetTitle(), "PELMWebSelector");
  EXPECT_EQ(item->GetPrioritySpinner()->GetName(), "PELMWebTraceItem_PELMWebSelectorPrioritySpinner");
  EXPECT_EQ(item->GetPrioritySpinner()->GetStyle(), 0x40000);
  EXPECT_EQ(item->GetPrioritySpinner()->GetStepCount(), 8);
  EXPECT_EQ(item->GetTitle(), "PELMWebSelector");
  // A second request for the same name gives back the existing item; a new one would lose the
  // user's choices.
  EXPECT_EQ(dialog->GetItem("PELMWebSelector"), item);
}

TEST_F(TraceDialogTest, AutomaticSettingsFromTheFile) {
  struct Row {
    const char* attributes;
    // Only the word yes selects, in either case as the YES row shows; "maybe" and a missing
    // attribute both count as no.
    bool autoSelect;
    // The value after it is brought into 1..9: 12 becomes 9, while 0 and -3 become 1.
    // 99999999999999 does not fit a 32-bit int and must end at 9, not at some wrapped number. Text
    // that is no number gives 1.
    int autoPriority;
  } rows[] = {
      {"AutoSelect=\"yes\" AutoPriority=\"4\"", true, 4},
      {"AutoSelect=\"YES\" AutoPriority=\"12\"", true, 9},
      {"AutoSelect=\"no\" AutoPriority=\"0\"", false, 1},
      {"AutoSelect=\"maybe\" AutoPriority=\"-3\"", false, 1},
      {"AutoPriority=\"\"", false, 1},
      {"AutoPriority=\"seven\"", false, 1},
      {"AutoPriority=\"99999999999999\"", false, 9},
      {"", false, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.attributes);
    // The root element's name is arbitrary here on purpose: its attributes are read whatever it is
    // called.
    WriteSettings(std::string("<AnyRoot ") + row.attributes + "/>");
    PELMWebTraceDialog* dialog = MakeDialog();
    EXPECT_EQ(dialog->IsAutoSelect(), row.autoSelect);
    EXPECT_EQ(dialog->GetAutoPriority(), row.autoPriority);
    EXPECT_EQ(Find<KORDlgCheckButton>(dialog, "PELMWebTraceDialogButtonAutoSelect")->IsChecked(), row.autoSelect);
    EXPECT_EQ(Find<KORDlgSpinner>(dialog, "PELMWebTraceDialogSpinnerAutoPriority")->GetValue(), row.autoPriority);
    // The file has no entry for this name, so the item shows the automatic settings at work.
    PELMWebTraceItem* item = dialog->GetItem("New");
    EXPECT_EQ(item->IsSelected(), row.autoSelect);
    EXPECT_EQ(item->GetPriority(), row.autoPriority);
  }
}

TEST_F(TraceDialogTest, MissingBrokenOrHugeFileGivesTheDefaults) {
  // Well formed and with non-default attributes, but the padding alone already fills
  // kMaxSettingsBytes, so with the tags the file is over the limit. Only its size can be the
  // reason for the defaults.
  const std::string huge = "<R AutoSelect=\"yes\" AutoPriority=\"5\">" +
                           std::string(static_cast<std::size_t>(PELMWebTraceDialog::kMaxSettingsBytes), ' ') + "</R>";
  // The cut-off start tag already contains AutoSelect="yes", so a parser that kept what it had
  // read before the error would be noticed.
  for (const std::string& content : {std::string(), std::string("<R AutoSelect=\"yes\""), huge}) {
    SCOPED_TRACE(content.size());
    WriteSettings(content);
    PELMWebTraceDialog* dialog = MakeDialog();
    EXPECT_FALSE(dialog->IsAutoSelect());
    EXPECT_EQ(dialog->GetAutoPriority(), 1);
  }
}

// What is planted at the settings file's name is not read and never waited
// on (a FIFO with no writer would block a plain open for ever): the dialog
// starts with the defaults. Each case runs in a child bounded by an alarm.
TEST_F(TraceDialogTest, APlantedFifoOrFolderIsNotReadNorWaitedOn) {
  // Holds values that differ from the defaults, so following the symbolic link would show up as
  // automatic selection with priority 5.
  const std::string good = _folder / "good.xml";
  WriteTextFile(good, "<R AutoSelect=\"yes\" AutoPriority=\"5\"/>");
  const struct {
    const char* what;
    // Returns 0 on success, as mkfifo, mkdir and symlink do.
    std::function<int(const std::string&)> plant;
  } rows[] = {
      {"a FIFO", [](const std::string& at) { return ::mkfifo(at.c_str(), 0600); }},
      {"a folder", [](const std::string& at) { return ::mkdir(at.c_str(), 0700); }},
      {"a symbolic link", [&](const std::string& at) { return ::symlink(good.c_str(), at.c_str()); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Clears what the previous row planted, since each of the three calls fails when the name is
    // already taken. For a link, only the link itself is removed.
    std::filesystem::remove_all(SettingsFile());
    ASSERT_EQ(row.plant(SettingsFile()), 0);
    // The child answers 1 if ReadSettings accepted the planted entry and 2 if the dialog left its
    // defaults, so a failure tells which of the two went wrong.
    EXPECT_EQ(trace_test::RunInChild([&] {
                ::alarm(20);
                KORLightXmlElement settings;
                if (PELMWebTraceDialog::ReadSettings(SettingsFile().c_str(), settings)) return 1;
                PELMWebTraceDialog* dialog = MakeDialog();
                return dialog->IsAutoSelect() || dialog->GetAutoPriority() != 1 ? 2 : 0;
              }),
              0);
  }
}

TEST_F(TraceDialogTest, ItemsFromTheFile) {
  WriteSettings(
      "<PELMARWebViewerTrace AutoSelect=\"yes\" AutoPriority=\"3\">"
      "<Off Selected=\"No\" Priority=\"5\"/>"
      "<Odd Selected=\"perhaps\" Priority=\"0\"/>"
      "<High Priority=\"10\"/>"
      "<Twice Selected=\"no\" Priority=\"2\"/><Twice Selected=\"yes\" Priority=\"7\"/>"
      "<Bad Priority=\"x\"/>"
      "</PELMARWebViewerTrace>");
  PELMWebTraceDialog* dialog = MakeDialog();
  struct Row {
    const char* name;
    bool selected;
    // Unlike AutoPriority, an item's own priority is not clamped when out of range. Both 0 for Odd
    // and 10 for High are discarded, and the automatic 3 takes their place, as it does for the
    // unreadable x. Of two entries with the same name the first counts, so Twice has priority 2
    // and not 7.
    int priority;
  } rows[] = {
      {"Off", false, 5},   {"Odd", true, 3}, {"High", true, 3},
      {"Twice", false, 2}, {"Bad", true, 3}, {"off", true, 3},  // names are compared exactly
      {"Absent", true, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PELMWebTraceItem* item = dialog->GetItem(row.name);
    EXPECT_EQ(item->IsSelected(), row.selected);
    // The item's state and its widgets are compared separately, because settings read from the
    // file must reach both.
    EXPECT_EQ(item->GetSelectButton()->IsChecked(), row.selected);
    EXPECT_EQ(item->GetPriority(), row.priority);
    EXPECT_EQ(item->GetPrioritySpinner()->GetValue(), row.priority);
  }
}

TEST_F(TraceDialogTest, UserActions) {
  PELMWebTraceDialog* dialog = MakeDialog();
  PELMWebTraceItem* a = dialog->GetItem("A");
  PELMWebTraceItem* b = dialog->GetItem("B");

  ASSERT_EQ(a->GetSelectButton()->UserClick(), S_OK);
  EXPECT_TRUE(a->IsSelected());
  EXPECT_FALSE(b->IsSelected());
  // A selected item accepts priorities up to its own. With no settings file that is 1, so 2 is
  // refused.
  EXPECT_TRUE(a->Accepts(1));
  EXPECT_FALSE(a->Accepts(2));

  struct Typed {
    double value;
    int priority;
    // What the spinner shows afterwards. A fraction inside the range stays visible while the
    // priority drops it: 3.7 shows 3.7 and counts as 3. Out of range, both are corrected: 12
    // becomes 9 and -5 becomes 1.
    double shown;
  } typed[] = {{4, 4, 4}, {3.7, 3, 3.7}, {12, 9, 9}, {0, 1, 1}, {-5, 1, 1}, {9, 9, 9}};
  for (const Typed& row : typed) {
    SCOPED_TRACE(row.value);
    ASSERT_EQ(a->GetPrioritySpinner()->UserType(row.value), S_OK);
    EXPECT_EQ(a->GetPriority(), row.priority);
    EXPECT_EQ(a->GetPrioritySpinner()->GetValue(), row.shown);
  }
  // The last typed value was 9, the maximum, so stepping up must change nothing and stepping down
  // must give 8.
  ASSERT_EQ(a->GetPrioritySpinner()->UserStepUp(), S_OK);
  EXPECT_EQ(a->GetPriority(), 9);
  ASSERT_EQ(a->GetPrioritySpinner()->UserStepDown(), S_OK);
  EXPECT_EQ(a->GetPriority(), 8);

  ASSERT_EQ(Find<KORDlgPushButton>(dialog, "PELMWebTraceDialogButtonSelectAll")->UserPress(), S_OK);
  EXPECT_TRUE(a->IsSelected() && b->IsSelected() && b->GetSelectButton()->IsChecked());
  ASSERT_EQ(Find<KORDlgPushButton>(dialog, "PELMWebTraceDialogButtonUnselectAll")->UserPress(), S_OK);
  EXPECT_FALSE(a->IsSelected() || b->IsSelected() || a->GetSelectButton()->IsChecked());

  // The automatic settings apply to items made afterwards only.
  ASSERT_EQ(Find<KORDlgCheckButton>(dialog, "PELMWebTraceDialogButtonAutoSelect")->UserClick(), S_OK);
  auto* autoPriority = Find<KORDlgSpinner>(dialog, "PELMWebTraceDialogSpinnerAutoPriority");
  // Same rules as for an item's spinner: 15 is pulled down to 9 and shown as 9, and the 6.9 typed
  // next counts as 6.
  ASSERT_EQ(autoPriority->UserType(15), S_OK);
  EXPECT_EQ(dialog->GetAutoPriority(), 9);
  EXPECT_EQ(autoPriority->GetValue(), 9);
  ASSERT_EQ(autoPriority->UserType(6.9), S_OK);
  EXPECT_TRUE(dialog->IsAutoSelect());
  EXPECT_EQ(dialog->GetAutoPriority(), 6);
  PELMWebTraceItem* c = dialog->GetItem("C");
  EXPECT_TRUE(c->IsSelected());
  EXPECT_EQ(c->GetPriority(), 6);
  EXPECT_FALSE(b->IsSelected());
  EXPECT_EQ(b->GetPriority(), 1);

  // Closing only hides; the items stay.
  dialog->SetVisibility(KORDlgShow);
  // The window's close box and the dialog's own close are separate events, so the dialog is shown
  // again between them and each has to hide it.
  ASSERT_EQ(dialog->UserCloseWindow(), S_OK);
  EXPECT_EQ(dialog->GetVisibility(), KORDlgHide);
  dialog->SetVisibility(KORDlgShow);
  ASSERT_EQ(dialog->UserClose(), S_OK);
  EXPECT_EQ(dialog->GetVisibility(), KORDlgHide);
  EXPECT_EQ(dialog->GetItem("C"), c);
  EXPECT_EQ(dialog->GetItemCount(), 3);
}

TEST_F(TraceDialogTest, SaveWritesTheItemsInOrderAndSkipsNamesXmlCannotHold) {
  WriteSettings(
      "<PELMARWebViewerTrace><Forgotten Selected=\"yes\" Priority=\"4\"/><Second Selected=\"yes\"/>"
      "</PELMARWebViewerTrace>");
  PELMWebTraceDialog* dialog = MakeDialog();
  // Made by this call, with the automatic settings, so it is unselected and is saved as "no 5".
  dialog->GetItem("First")->SetPriority(5);
  // An XML name can neither contain a space nor begin with a digit. These two items exist in the
  // dialog but must not end up as elements in the file.
  dialog->GetItem("bad name");
  dialog->GetItem("1digit");
  dialog->GetItem("Second");
  ASSERT_EQ(Find<KORDlgPushButton>(dialog, "PELMWebTraceDialogButtonSave")->UserPress(), S_OK);
  const std::string saved = ReadTextFile(SettingsFile()).value_or("missing");
  const KORLightXmlElement root = pelmweb_test::ParseXml(saved);
  EXPECT_EQ(root.GetName(), "PELMARWebViewerTrace");
  EXPECT_EQ(root.GetAttributeValue("AutoSelect"), "no");
  EXPECT_EQ(root.GetAttributeValue("AutoPriority"), "1");
  std::vector<std::string> children;
  // GetChild moves this position forward and returns null after the last child, which ends the
  // loop.
  KORLightXmlPosition position = root.GetChildren();
  while (const KORLightXmlElementItf* child = root.GetChild(position))
    children.push_back(child->GetName().ToUTF8() + " " + child->GetAttributeValue("Selected").ToUTF8() + " " +
                       child->GetAttributeValue("Priority").ToUTF8());
  // The order is that of the GetItem calls. Second keeps its yes from the file and gets priority 1
  // automatically. Forgotten was never asked for in this dialog, so its entry is dropped by the
  // save.
  EXPECT_EQ(children, (std::vector<std::string>{"First no 5", "Second yes 1"}));

  // Read back by a new dialog.
  PELMWebTraceDialog* again = MakeDialog();
  EXPECT_EQ(again->GetItem("First")->GetPriority(), 5);
  EXPECT_TRUE(again->GetItem("Second")->IsSelected());
  EXPECT_FALSE(again->GetItem("Forgotten")->IsSelected());
}

TEST_F(TraceDialogTest, SettingsPath) {
  {
    ScopedEnv path("KORUserSettingPath", "/some/folder/");
    // A slash already at the end of the folder is not doubled; the next case has none and gets one
    // added.
    EXPECT_EQ(PELMWebTraceDialog::GetSettingsPath(), "/some/folder/PELMARWebViewerTrace.xml");
  }
  {
    ScopedEnv path("KORUserSettingPath", "/some/folder");
    EXPECT_EQ(PELMWebTraceDialog::GetSettingsPath(), "/some/folder/PELMARWebViewerTrace.xml");
  }
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    ScopedEnv path("KORUserSettingPath", unset);
    ScopedEnv settings("KOR_SETTINGS_PATH", "/the/settings");
    EXPECT_EQ(PELMWebTraceDialog::GetSettingsPath(), "/the/settings/PELMARWebViewerTrace.xml");
  }
}

TEST_F(TraceDialogTest, ItemLinesAreAddedOneAttachmentEach) {
  PELMWebTraceDialog* dialog = MakeDialog();
  KORDialog* frame = dialog->FindDescendant("PELMWebTraceDialogItemsFrame");
  PELMWebTraceItem* first = dialog->GetItem("I0");
  // Counted after the first item, whose line has no item above it, so the later growth comes from
  // the other 199 alone.
  const std::size_t start = frame->GetAttachments().size();
  std::vector<PELMWebTraceItem*> items{first};
  for (int i = 1; i < 200; ++i) items.push_back(dialog->GetItem(("I" + std::to_string(i)).c_str()));
  const auto& attachments = frame->GetAttachments();
  ASSERT_EQ(attachments.size(), start + 199);
  for (std::size_t i = 1; i < items.size(); ++i) {
    const KORDlgAttachment& a = attachments[start + i - 1];
    EXPECT_EQ(a.orientation, KORDlgVertical);
    // For i = 1 this is attachment number start, joining I0 and I1. One small attachment per new
    // item means earlier ones need no rebuilding.
    EXPECT_EQ(a.children, (std::vector<KORDialog*>{items[i - 1], items[i]}));  // each below the one before
  }
  EXPECT_EQ(dialog->GetItemAt(1), first);
  EXPECT_EQ(dialog->GetItemAt(200), items.back());
  // Positions count from 1, so with 200 items 200 is the last valid one and 201 gives null.
  EXPECT_EQ(dialog->GetItemAt(201), nullptr);
}

// The settings survive the process that saved them.
TEST_F(TraceDialogTest, SettingsAcrossProcesses) {
  ASSERT_EQ(trace_test::RunInChild([] {
              // The child inherits KORUserSettingPath from the fixture, so it saves into the
              // folder that the parent's dialog reads afterwards.
              auto* dialog = new PELMWebTraceDialog(nullptr);
              dialog->GetItem("Kept")->SetSelected(true);
              dialog->GetItem("Kept")->SetPriority(7);
              const HRESULT rc = dialog->Save();
              return rc == S_OK ? 0 : 1;
            }),
            0);
  PELMWebTraceDialog* dialog = MakeDialog();
  EXPECT_TRUE(dialog->GetItem("Kept")->IsSelected());
  EXPECT_EQ(dialog->GetItem("Kept")->GetPriority(), 7);
}

// A kill in the middle of saving leaves the old file or the new one, whole.
TEST_F(TraceDialogTest, KillDuringSaveLeavesAWholeFile) {
  PELMWebTraceDialog* old = MakeDialog();
  old->GetItem("Old")->SetPriority(2);
  ASSERT_EQ(old->Save(), S_OK);
  // Kept as text to compare byte for byte, in case the child is killed before its first save is
  // complete.
  const std::string oldText = ReadTextFile(SettingsFile()).value_or("");
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    // Empties the stdio buffers before the fork, so the child does not hold a copy of pending
    // output that could be written twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto* dialog = new PELMWebTraceDialog(nullptr);
      for (int i = 0; i < 2000; ++i) dialog->GetItem(("Item" + std::to_string(i)).c_str());
      // Saves without end, so the signal is likely to land inside a save. Only the kill ends this
      // child, and it never returns into the test framework.
      for (;;) (void)dialog->Save();
    }
    // Waits 30, 55, 80, 105 and 130 ms in the five rounds, so that the kill falls at different
    // points of the child's work.
    std::this_thread::sleep_for(std::chrono::milliseconds(30 + 25 * round));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::string text = ReadTextFile(SettingsFile()).value_or("");
    const KORLightXmlElement root = pelmweb_test::ParseXml(text);
    // After a round that completed a save, the file found in the next round is already the one
    // with 2000 items; that count therefore also covers an untouched earlier file.
    int count = 0;
    KORLightXmlPosition position = root.GetChildren();
    while (root.GetChild(position)) ++count;
    // The old file or a new one with the child's 2000 items ("Old" was never
    // traced there, so it drops out), never a part of one.
    EXPECT_TRUE(text == oldText || count == 2000) << count;
  }
}

}  // namespace
