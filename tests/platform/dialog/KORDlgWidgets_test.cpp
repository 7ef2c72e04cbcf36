/*
 * Checks the widgets' user actions, setters and stored values. The calls starting with User play
 * the part of a person at the screen: they are refused with E_FAIL while an ancestor is
 * insensitive, and otherwise send the widget's notification to its subscribers. Setters change the
 * same state from code, and where they take a final 0 or 1 it decides whether a notification goes
 * out. The tests watch both paths through one recorder, which notes the sender and the kind of
 * what arrives.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "DialogTestSupport.h"
#include "KORDlgCheckButton.h"
#include "KORDlgCombo.h"
#include "KORDlgDialog.h"
#include "KORDlgDocument.h"
#include "KORDlgEditor.h"
#include "KORDlgIconBox.h"
#include "KORDlgMultiList.h"
#include "KORDlgPushButton.h"
#include "KORDlgSpinner.h"

namespace {

using dialog_test::Recorder;

// Puts a dialog between the document and the widgets, so that a test can shut off the widgets
// below it with a single call.
class WidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _document = new KORDlgDocument();
    _dialog = new KORDlgDialog(_document, "Dialog", 0x10000000);
    _recorder = new Recorder();
  }
  void TearDown() override {
    // The recorder is not part of the dialog tree and needs its own Release. The document's
    // request then frees the dialog and the widgets under it.
    _recorder->Release();
    _document->RequestDelayedDestruction();
  }

  KORDlgDocument* _document = nullptr;
  KORDlgDialog* _dialog = nullptr;
  Recorder* _recorder = nullptr;
};

// Each user action reaches the subscribed command once, with the widget as
// sender and the widget's notification kind; the same action on an
// insensitive widget is refused and sends nothing.
TEST_F(WidgetTest, UserActionsSendTheirNotificationToTheSubscriber) {
  struct Row {
    const char* name;
    std::function<KORDialog*(KORDialog*)> make;
    KORNotification* notification;
    // Casts the widget to its concrete class without a check, so it may only be given what make of
    // the same row returned.
    std::function<HRESULT(KORDialog*)> act;
  };
  const Row rows[] = {
      {"push button", [](KORDialog* p) { return new KORDlgPushButton(p, "Push", 0); },
       KORDlgPushButton::GetPushButtonActivateNotification(),
       [](KORDialog* w) { return static_cast<KORDlgPushButton*>(w)->UserPress(); }},
      {"check button", [](KORDialog* p) { return new KORDlgCheckButton(p, "Check", 0); },
       KORDlgCheckButton::GetCheckModifyNotification(),
       [](KORDialog* w) { return static_cast<KORDlgCheckButton*>(w)->UserClick(); }},
      {"spinner", [](KORDialog* p) { return new KORDlgSpinner(p, "Spin", 0x40000); },
       KORDlgSpinner::GetSpinnerModifyNotification(),
       [](KORDialog* w) { return static_cast<KORDlgSpinner*>(w)->UserType(4); }},
      {"editor", [](KORDialog* p) { return new KORDlgEditor(p, "Edit", 0); }, KORDlgEditor::GetEditModifyNotification(),
       [](KORDialog* w) { return static_cast<KORDlgEditor*>(w)->UserType("text"); }},
      {"combo",
       [](KORDialog* p) {
         auto* combo = new KORDlgCombo(p, "Combo", 0x40000);
         combo->SetLine("a");
         return combo;
       },
       KORDlgCombo::GetComboSelectNotification(),
       [](KORDialog* w) { return static_cast<KORDlgCombo*>(w)->UserSelect(0); }},
      {"multi list",
       [](KORDialog* p) {
         auto* list = new KORDlgMultiList(p, "List", 0x80000);
         list->SetLine({"a", "b"});
         return list;
       },
       KORDlgMultiList::GetListSelectNotification(),
       [](KORDialog* w) { return static_cast<KORDlgMultiList*>(w)->UserSelect(0); }},
      {"icon box", [](KORDialog* p) { return new KORDlgIconBox(p, "Icons", 0); },
       KORDlgIconBox::GetIconBoxSelectNotification(),
       [](KORDialog* w) { return static_cast<KORDlgIconBox*>(w)->UserSelect("Shading"); }},
      {"dialog close box", [](KORDialog* p) { return new KORDlgDialog(p, "Inner", 0); },
       KORDlgDialog::GetWindowCloseNotification(),
       [](KORDialog* w) { return static_cast<KORDlgDialog*>(w)->UserCloseWindow(); }},
      {"dialog close button", [](KORDialog* p) { return new KORDlgDialog(p, "Inner2", 0); },
       KORDlgDialog::GetDialogCloseNotification(),
       [](KORDialog* w) { return static_cast<KORDlgDialog*>(w)->UserClose(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // One recorder serves all rows, so what earlier widgets sent has to be dropped. Those widgets
    // stay subscribed under the dialog, but nothing acts on them again.
    _recorder->received.clear();
    KORDialog* widget = row.make(_dialog);
    // A subscription that worked gives a callback other than 0. Stopping here keeps a failed one
    // from looking like a lost notification.
    ASSERT_NE(_recorder->Listen(widget, row.notification), 0u);

    EXPECT_EQ(row.act(widget), S_OK);
    ASSERT_EQ(_recorder->received.size(), 1u);
    EXPECT_EQ(_recorder->received[0].sender, widget);
    EXPECT_EQ(_recorder->received[0].kind, row.notification->IsA());

    // Insensitive through an ancestor: the user cannot reach it.
    _dialog->SetSensitivity(KORDlgDisable);
    EXPECT_EQ(row.act(widget), E_FAIL);
    // Has to be enabled again before the next row, since the rows share this dialog.
    _dialog->SetSensitivity(KORDlgEnable);
    EXPECT_EQ(_recorder->received.size(), 1u);
  }
}

TEST_F(WidgetTest, NotificationKindsAreDistinctClasses) {
  KORNotification* const kinds[] = {
      KORDlgPushButton::GetPushButtonActivateNotification(),
      KORDlgCheckButton::GetCheckModifyNotification(),
      KORDlgSpinner::GetSpinnerModifyNotification(),
      KORDlgEditor::GetEditModifyNotification(),
      KORDlgCombo::GetComboSelectNotification(),
      KORDlgMultiList::GetListSelectNotification(),
      KORDlgIconBox::GetIconBoxSelectNotification(),
      KORDlgDialog::GetWindowCloseNotification(),
      KORDlgDialog::GetDialogCloseNotification(),
  };
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    SCOPED_TRACE(kinds[i]->IsA());
    EXPECT_TRUE(kinds[i]->IsAKindOf("KORDlgNotification"));
    EXPECT_TRUE(kinds[i]->IsAKindOf(KORNotification::ClassName()));
    // Starting j after i compares each pair once: nine kinds give 8 + 7 + ... + 1 = 36
    // comparisons. The names are compared as text, since two different pointers could hold the
    // same name.
    for (std::size_t j = i + 1; j < std::size(kinds); ++j) EXPECT_STRNE(kinds[i]->IsA(), kinds[j]->IsA());
  }
  // The getters give the same object every time.
  EXPECT_EQ(KORDlgCombo::GetComboSelectNotification(), KORDlgCombo::GetComboSelectNotification());
}

// A subscription to one kind hears nothing of another kind, nor of another
// widget, and programmatic changes notify only when asked to.
TEST_F(WidgetTest, SettersNotifyOnlyWhenAsked) {
  auto* editor = new KORDlgEditor(_dialog, "Edit", KORDlgEdtInteger);
  auto* other = new KORDlgEditor(_dialog, "Other", KORDlgEdtInteger);
  _recorder->Listen(editor, KORDlgEditor::GetEditModifyNotification());
  // A second subscription on the same editor, for a kind that belongs to the combo. If kinds were
  // mixed up, the final count would be 2 and not 1.
  _recorder->Listen(editor, KORDlgCombo::GetComboSelectNotification());

  // Two ways to stay silent: the 0 keeps this change quiet, and the 1 on the next line does ask
  // for a notification, but on a widget nobody listens to.
  editor->SetIntegerValue(5, 0);
  other->SetIntegerValue(6, 1);
  EXPECT_TRUE(_recorder->received.empty());
  editor->SetText("7", 1);
  EXPECT_EQ(_recorder->received.size(), 1u);
}

TEST_F(WidgetTest, CheckButtonStates) {
  auto* check = new KORDlgCheckButton(_dialog, "SameDisplayCheck", 0);
  EXPECT_EQ(check->GetState(), KORDlgUncheck);
  // Ties the constant to its number: unchecked is 0x80000 and, below, checked is 0x40000.
  EXPECT_EQ(check->GetState(), 0x80000);
  check->SetState(KORDlgCheck, 0);
  EXPECT_EQ(check->GetState(), 0x40000);
  EXPECT_TRUE(check->IsChecked());
  check->SetState(0x1234, 0);  // not a state: ignored
  EXPECT_EQ(check->GetState(), KORDlgCheck);
  // The subscriber sees the new state already set.
  int seen = 0;
  _recorder->Listen(check, KORDlgCheckButton::GetCheckModifyNotification());
  // Reads the state from inside the sending. The button starts checked, so the first click gives
  // unchecked and the second checked; a state stored only after the sending would leave seen one
  // click behind.
  _recorder->onNotification = [&] { seen = check->GetState(); };
  EXPECT_EQ(check->UserClick(), S_OK);
  EXPECT_EQ(seen, KORDlgUncheck);
  EXPECT_EQ(check->UserClick(), S_OK);
  EXPECT_EQ(seen, KORDlgCheck);
}

TEST_F(WidgetTest, SpinnerKeepsRangeFormatAndValue) {
  auto* spinner = new KORDlgSpinner(_dialog, "PELMWebTraceDialogSpinnerAutoPriority", 0x40000);
  // The range 1 to 9 with 8 steps fits a step of (9 - 1) / 8 = 1, which GetStep reports below.
  spinner->SetRange(1, 9, 8, 1);
  spinner->SetFormat("%g");
  spinner->SetVisibleTextWidth(2);
  spinner->SetValue(1, 0);
  EXPECT_EQ(spinner->GetMinimum(), 1);
  EXPECT_EQ(spinner->GetMaximum(), 9);
  EXPECT_EQ(spinner->GetStepCount(), 8);
  EXPECT_EQ(spinner->GetStep(), 1);
  EXPECT_EQ(spinner->GetFormat(), "%g");
  EXPECT_EQ(spinner->GetVisibleTextWidth(), 2);

  // At the minimum the step down is still accepted with S_OK but leaves 1 in place; the step up
  // then gives 1 + 1 = 2.
  EXPECT_EQ(spinner->UserStepDown(), S_OK);  // bounded by the range
  EXPECT_EQ(spinner->GetValue(), 1);
  EXPECT_EQ(spinner->UserStepUp(), S_OK);
  EXPECT_EQ(spinner->GetValue(), 2);
  // 12.5 lies above the maximum 9. Only stepping is held to the range here, so code that reads the
  // value cannot take the bounds for granted.
  EXPECT_EQ(spinner->UserType(12.5), S_OK);  // typed values are kept as typed
  EXPECT_EQ(spinner->GetValue(), 12.5);
}

TEST_F(WidgetTest, EditorTextAndIntegers) {
  auto* integer = new KORDlgEditor(_dialog, "Exponential1Editor", KORDlgEdtInteger);
  auto* text = new KORDlgEditor(_dialog, "MagnitudeSel", 0);
  struct Row {
    const char* typed;
    HRESULT integerResult;
    int value;  // GetIntegerValue after typing into the integer editor
  };
  // The whole text has to be an integer, an optional sign followed by digits, so a trailing blank
  // or a decimal point is refused. A number too large for int is cut to 2147483647. A refused text
  // leaves the value at the 7 set before it.
  const Row rows[] = {
      {"9", S_OK, 9},  {"-1", S_OK, -1}, {"+3", S_OK, 3},    {"007", S_OK, 7},   {"99999999999", S_OK, 2147483647},
      {"", E_FAIL, 7}, {"-", E_FAIL, 7}, {"1.5", E_FAIL, 7}, {"abc", E_FAIL, 7}, {"1 ", E_FAIL, 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    // Set anew for each row, so that a refused text shows as an unchanged 7. The text 007 gives 7
    // as well, and there the S_OK result tells the difference.
    integer->SetIntegerValue(7, 0);
    EXPECT_EQ(integer->UserType(row.typed), row.integerResult);
    EXPECT_EQ(integer->GetIntegerValue(), row.value);
    EXPECT_EQ(text->UserType(row.typed), S_OK);  // a text field takes anything
    EXPECT_EQ(text->GetText(), row.typed);
  }
  text->SetText("Length", 0);
  // Text that is no number reads as 0, so a 0 alone does not tell whether the field holds a
  // number.
  EXPECT_EQ(text->GetIntegerValue(), 0);
  integer->SetVisibleTextWidth(9);
  EXPECT_EQ(integer->GetVisibleTextWidth(), 9);
}

TEST_F(WidgetTest, ComboLinesAndSelection) {
  auto* combo = new KORDlgCombo(_dialog, "UnitList", 0x40000);
  // -1 stands for no selection; an empty combo starts that way and is back there after ClearLine.
  EXPECT_EQ(combo->GetSelect(), -1);
  // Each call adds a line at the end. The three lines get the indexes 0 to 2, and reading index 3
  // gives empty text.
  combo->SetLine("Millimeter (mm)");
  combo->SetLine("Meter (m)");
  combo->SetLine("Inch (in)");
  EXPECT_EQ(combo->GetLineCount(), 3);
  EXPECT_EQ(combo->GetLine(2), "Inch (in)");
  EXPECT_EQ(combo->GetLine(3), "");

  _recorder->Listen(combo, KORDlgCombo::GetComboSelectNotification());
  combo->SetSelect(1, 0);
  EXPECT_EQ(combo->GetSelect(), 1);
  combo->SetSelect(3, 1);  // no such line: unchanged, nothing sent
  EXPECT_EQ(combo->GetSelect(), 1);
  EXPECT_EQ(combo->UserSelect(-1), E_FAIL);
  // Nothing has arrived yet: the first SetSelect was silent because of its 0, the second changed
  // nothing, and the user's -1 was refused.
  EXPECT_TRUE(_recorder->received.empty());
  EXPECT_EQ(combo->UserSelect(2), S_OK);
  EXPECT_EQ(combo->GetSelect(), 2);
  EXPECT_EQ(_recorder->received.size(), 1u);

  combo->ClearLine();
  EXPECT_EQ(combo->GetLineCount(), 0);
  EXPECT_EQ(combo->GetSelect(), -1);
}

TEST_F(WidgetTest, MultiListColumnsRowsAndSelection) {
  auto* list = new KORDlgMultiList(_dialog, "Selection", 0x80000);
  list->SetColumnTitles({"Magnitudes", "Units", "Symbols"});
  list->SetVisibleColumnCount(3);
  // Column 3 is given no width, so it reads as 0 below.
  for (int c = 0; c < 3; ++c) list->SetColumnTextWidth(c, 10);
  list->SetVisibleLineCount(6);
  list->SetLine({"Length", "Millimeter", "mm"});
  list->SetLine({"Angle", "Degree", "deg"});
  list->SetLine({"Area", "Square millimeter", "mm2"});

  ASSERT_EQ(list->GetColumnTitles().size(), 3u);
  EXPECT_EQ(list->GetColumnTitles()[1], "Units");
  EXPECT_EQ(list->GetColumnTextWidth(2), 10);
  EXPECT_EQ(list->GetColumnTextWidth(3), 0);
  EXPECT_EQ(list->GetVisibleLineCount(), 6);
  EXPECT_EQ(list->GetLineCount(), 3);
  // The row comes first, then the column: row 1 is the Angle line and column 2 its symbol. An
  // index past the last column or row gives empty text.
  EXPECT_EQ(list->GetCell(1, 2), "deg");
  EXPECT_EQ(list->GetCell(1, 3), "");
  EXPECT_EQ(list->GetCell(3, 0), "");

  // Rows run from 0 to 2, so 7 and -1 fall out, the second 2 is a repeat, and sorting what is left
  // gives {0, 2}.
  list->SetSelect({2, 0, 2, 7, -1}, 0);  // out of range and repeats dropped, sorted
  EXPECT_EQ(list->GetSelect(), (std::vector<int>{0, 2}));
  // A user's choice replaces the whole selection, so {0, 2} becomes {1}. The refused row 3 below
  // leaves it at that.
  EXPECT_EQ(list->UserSelect(1), S_OK);
  EXPECT_EQ(list->GetSelect(), (std::vector<int>{1}));
  EXPECT_EQ(list->UserSelect(3), E_FAIL);
  EXPECT_EQ(list->GetSelect(), (std::vector<int>{1}));

  // The selection goes with the rows, so no index is left pointing at a line that is gone.
  list->ClearLine();
  EXPECT_EQ(list->GetLineCount(), 0);
  EXPECT_EQ(list->GetSelectCount(), 0);
}

TEST_F(WidgetTest, IconBoxSelection) {
  auto* box = new KORDlgIconBox(_dialog, "Rendering", 0);
  box->SetLine("Shading");
  box->SetLine("Wireframe");
  EXPECT_EQ(box->GetSelect(), "");
  // The index tells where the selected name stands among the lines, and is -1 when it is not
  // there.
  EXPECT_EQ(box->GetSelectIndex(), -1);

  _recorder->Listen(box, KORDlgIconBox::GetIconBoxSelectNotification());
  // Wireframe is the second line, hence index 1. The final 1 makes this the single notification of
  // the test.
  box->SetSelect("Wireframe", 1);
  EXPECT_EQ(box->GetSelect(), "Wireframe");
  EXPECT_EQ(box->GetSelectIndex(), 1);
  EXPECT_EQ(_recorder->received.size(), 1u);
  box->SetSelect("Hidden", 0);  // not a line: kept, without index
  EXPECT_EQ(box->GetSelect(), "Hidden");
  EXPECT_EQ(box->GetSelectIndex(), -1);
  EXPECT_EQ(_recorder->received.size(), 1u);
}

TEST_F(WidgetTest, TopLevelDialogStartsHidden) {
  // This dialog needs an explicit call to appear, while the document and the button checked below
  // are visible without one.
  EXPECT_EQ(_dialog->GetVisibility(), KORDlgHide);
  _dialog->SetVisibility(KORDlgShow);
  EXPECT_EQ(_dialog->GetVisibility(), 2);
  EXPECT_EQ(_document->GetVisibility(), KORDlgShow);
  auto* button = new KORDlgPushButton(_dialog, "PELMWebTraceDialogButtonSave", 0);
  EXPECT_EQ(button->GetVisibility(), KORDlgShow);
}

}  // namespace
