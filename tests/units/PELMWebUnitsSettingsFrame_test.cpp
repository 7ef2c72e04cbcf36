// The units settings page, driven as the user drives it (typing, selecting,
// clicking) through the headless dialog toolkit, with every warning captured.
// Each test uses a repository of its own name, so that each starts empty.
#include "PELMWebUnitsSettingsFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KORDlgCheckButton.h"
#include "KORDlgCombo.h"
#include "KORDlgDialog.h"
#include "KORDlgEditor.h"
#include "KORDlgLabel.h"
#include "KORDlgMultiList.h"
#include "KORDlgSeparator.h"
#include "KORNoticeCapture.h"
#include "KORSettingRepository.h"

namespace {

using pelmweb_test::KORNoticeCapture;

// Compared with the captured message as a whole, so the wording has to match exactly. The accepted
// range is 0 to 8.
constexpr const char* kDecimalsWarning = "The decimal places has to be greater or equal to 0 and lower than 9";
// Expected for negative exponents only; 0 is accepted, and no upper limit is tested by typing.
constexpr const char* kExponentWarning = "This value is too small to use exponential notation";

// Holds one page inside one dialog. Tests act on the widgets, found by name below the frame, and
// compare what the page shows with what the repository holds. Store and Stored go to the
// repository directly, past the page, so a test can prepare settings before ShowSettings and see
// exactly what StoreSettings wrote.
class UnitsFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name =
        std::string("UnitsFrameTest_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    repository = KORSettingRepository::GetRepository(name.c_str());
    ASSERT_NE(repository, nullptr);
    // The frame is made as a child of this dialog. TearDown asks only for the dialog's destruction
    // and never deletes the frame by itself.
    dialog = new KORDlgDialog(nullptr, "Options");
    frame = new PELMWebUnitsSettingsFrame(dialog, "UnitsSettingsFrame");
  }
  void TearDown() override { dialog->RequestDelayedDestruction(); }

  template <class W>
  W* Widget(const char* name) {
    // A missing name and a widget of another class both give null here, and the failure names the
    // widget that was asked for.
    auto* widget = dynamic_cast<W*>(frame->FindDescendant(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  KORDlgMultiList* List() { return Widget<KORDlgMultiList>("Selection"); }
  KORDlgCombo* Combo() { return Widget<KORDlgCombo>("UnitList"); }
  KORDlgEditor* Editor(const char* name) { return Widget<KORDlgEditor>(name); }
  KORDlgCheckButton* Check(const char* name) { return Widget<KORDlgCheckButton>(name); }

  // The repository takes the address of the value, so its type has to stay unsigned int as in
  // Stored. An ASSERT in a helper leaves only the helper; the test that called it goes on.
  void Store(unsigned int value, const char* key) { ASSERT_EQ(repository->WriteSetting(key, &value), S_OK); }
  unsigned int Stored(const char* key) {
    // Starts at a number that no test expects, so a read that leaves it untouched cannot pass for
    // a stored value.
    unsigned int value = 12345;
    EXPECT_EQ(repository->ReadSetting(key, &value), S_OK) << key;
    return value;
  }
  // Gives the cells of one list line: magnitude, unit and symbol. Row 0 is the length, row 1 the
  // angle and row 2 the area.
  std::vector<std::string> Row(int row) {
    std::vector<std::string> cells;
    for (const KORUnicodeString& cell : List()->GetLine(row)) cells.push_back(cell.ToUTF8());
    return cells;
  }
  std::vector<std::string> ComboLines() {
    std::vector<std::string> lines;
    for (int i = 0; i < Combo()->GetLineCount(); ++i) lines.push_back(Combo()->GetLine(i).ToUTF8());
    return lines;
  }
  std::string Text(const char* editor) { return Editor(editor)->GetText().ToUTF8(); }

  KORSettingRepository* repository = nullptr;
  KORDlgDialog* dialog = nullptr;
  PELMWebUnitsSettingsFrame* frame = nullptr;
};

TEST_F(UnitsFrame, Layout) {
  EXPECT_EQ(frame->GetStyle(), 0x80001);
  EXPECT_EQ(frame->GetResourceFilename(0), "PELMWebUnitsSettingsFrame");
  EXPECT_EQ(frame->GetResourceFilename(1), "");
  // Row 1 is the one that holds OptionsUnitsFrame, with the units list in it.
  EXPECT_TRUE(frame->IsGridRowResizable(1));
  EXPECT_TRUE(frame->IsGridColumnResizable(1));

  // The first number of a cell is its row: headers are in rows 0, 3 and 6 and their options in 1,
  // 4 and 7, which leaves 2 and 5 for the spacers.
  const struct {
    const char* parent;
    const char* name;
    int style;
    KORDlgGridConstraints cell;
  } rows[] = {
      {"UnitsSettingsFrame", "HeaderUnitsFrame", 0xc0001, {0, 0, 1, 1, 30}},
      {"UnitsSettingsFrame", "OptionsUnitsFrame", 0xc0001, {1, 0, 1, 1, 30}},
      {"UnitsSettingsFrame", "HeaderNumberDisplayFrame", 0xc0001, {3, 0, 1, 1, 30}},
      {"UnitsSettingsFrame", "OptionsNumberDisplayFrame", 0xc0001, {4, 0, 1, 1, 30}},
      {"UnitsSettingsFrame", "HeaderMagnitudeDisplayFrame", 0xc0001, {6, 0, 1, 1, 30}},
      {"UnitsSettingsFrame", "OptionsMagnitudeDisplayFrame", 0xc0001, {7, 0, 1, 1, 30}},
      {"HeaderUnitsFrame", "UnitsLabel", 0, {0, 0, 1, 1, 66}},
      {"HeaderUnitsFrame", "EmptyHeaderUnitsLabel", 0, {0, 1, 1, 1, 94}},
      {"HeaderUnitsFrame", "TitleSeparator", 0x40000, {0, 2, 1, 1, 94}},
      {"OptionsUnitsFrame", "Selection", 0x80000, {0, 1, 2, 1, 30}},
      {"OptionsUnitsFrame", "MagnitudeSel", 0, {1, 1, 1, 1, 30}},
      {"OptionsUnitsFrame", "UnitList", 0x40000, {1, 2, 1, 1, 30}},
      {"OptionsNumberDisplayFrame", "TrailingZerosCheck", 0, {0, 1, 2, 1, 30}},
      {"OptionsNumberDisplayFrame", "Exponential1Label", 0, {1, 1, 1, 1, 18}},
      {"OptionsNumberDisplayFrame", "Exponential1Editor", 0x200000, {1, 2, 1, 1, 30}},
      {"OptionsNumberDisplayFrame", "Exponential2Editor", 0x200000, {2, 2, 1, 1, 30}},
      {"OptionsMagnitudeDisplayFrame", "SameDisplayCheck", 0, {0, 1, 2, 1, 30}},
      {"OptionsMagnitudeDisplayFrame", "RWNumberDisplayEditor", 0x200000, {1, 2, 1, 1, 30}},
      {"OptionsMagnitudeDisplayFrame", "RONumberDisplayLabel", 0, {2, 1, 1, 1, 18}},
      {"OptionsMagnitudeDisplayFrame", "RONumberDisplayEditor", 0x200000, {2, 2, 1, 1, 30}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The search covers the whole tree below the frame, so finding a widget says nothing about its
    // place. That is why the parent is compared separately.
    KORDialog* widget = frame->FindDescendant(row.name);
    ASSERT_NE(widget, nullptr);
    ASSERT_NE(widget->GetParent(), nullptr);
    EXPECT_EQ(widget->GetParent()->GetName(), row.parent);
    EXPECT_EQ(widget->GetStyle(), row.style);
    ASSERT_TRUE(widget->GetGridConstraints().has_value());
    EXPECT_EQ(*widget->GetGridConstraints(), row.cell);
  }
  // The spacers: three blanks, in rows 2 and 5 of the frame.
  int spacers = 0;
  // The spacers share one name, so a search by name could not tell them apart. Walking the direct
  // children counts them.
  for (KORDialog* child : frame->GetChildren())
    if (child->GetName() == "   ") {
      ++spacers;
      EXPECT_TRUE(dynamic_cast<KORDlgLabel*>(child) != nullptr);
    }
  EXPECT_EQ(spacers, 2);

  // Labels and check buttons take their texts from the page's catalog.
  EXPECT_EQ(Widget<KORDlgLabel>("UnitsLabel")->GetTitle().ToUTF8(), "Units");
  EXPECT_EQ(Widget<KORDlgLabel>("EmptyHeaderUnitsLabel")->GetTitle().ToUTF8(), "  ");
  EXPECT_EQ(Check("TrailingZerosCheck")->GetTitle().ToUTF8(), "Show trailing zeros");
  EXPECT_EQ(Widget<KORDlgLabel>("RWNumberDisplayLabel")->GetTitle().ToUTF8(), "Decimal places of editable values");

  EXPECT_EQ(List()->GetColumnTitles().size(), 3u);
  EXPECT_EQ(List()->GetColumnTitles()[2].ToUTF8(), "Symbols");
  EXPECT_EQ(List()->GetVisibleLineCount(), 6);
  EXPECT_EQ(List()->GetColumnTextWidth(1), 10);
  EXPECT_EQ(List()->GetLineCount(), 0);  // empty until the settings are shown
  // The user cannot type here; the page fills this editor with the magnitude selected in the list.
  EXPECT_FALSE(Editor("MagnitudeSel")->IsEffectivelySensitive());
  EXPECT_EQ(Editor("Exponential1Editor")->GetVisibleTextWidth(), 9);
}

// Missing settings are no error. Each magnitude gets its first unit, and the first line is
// selected, which also fills the magnitude editor and the unit combo.
TEST_F(UnitsFrame, ShowsAnEmptyRepositoryAsTheDefaults) {
  ASSERT_EQ(frame->ShowSettings(repository), S_OK);
  EXPECT_EQ(Row(0), (std::vector<std::string>{"Length", "Millimeter", "mm"}));
  EXPECT_EQ(Row(1), (std::vector<std::string>{"Angle", "Degree", "deg"}));
  EXPECT_EQ(Row(2), (std::vector<std::string>{"Area", "Square millimeter", "mm2"}));
  EXPECT_EQ(List()->GetSelect(), std::vector<int>{0});
  EXPECT_EQ(Text("MagnitudeSel"), "Length");
  EXPECT_EQ(ComboLines(), (std::vector<std::string>{"Millimeter (mm)", "Meter (m)", "Inch (in)"}));
  EXPECT_EQ(Combo()->GetSelect(), 0);
  EXPECT_FALSE(Check("TrailingZerosCheck")->IsChecked());
  EXPECT_EQ(Text("Exponential1Editor"), "6");
  EXPECT_EQ(Text("Exponential2Editor"), "6");
  // Loading an empty repository turns this on, while a page that was never loaded stores it as 0.
  // The read-only editor is therefore insensitive here and repeats the read-write value.
  EXPECT_TRUE(Check("SameDisplayCheck")->IsChecked());
  EXPECT_EQ(Text("RWNumberDisplayEditor"), "3");
  EXPECT_EQ(Text("RONumberDisplayEditor"), "3");
  EXPECT_FALSE(Editor("RONumberDisplayEditor")->IsEffectivelySensitive());

  EXPECT_EQ(frame->ShowSettings(nullptr), E_FAIL);
  EXPECT_EQ(frame->StoreSettings(nullptr), E_FAIL);
}

TEST_F(UnitsFrame, ChoosingUnits) {
  ASSERT_EQ(frame->ShowSettings(repository), S_OK);
  ASSERT_EQ(List()->UserSelect(1), S_OK);
  EXPECT_EQ(Text("MagnitudeSel"), "Angle");
  // The combo is refilled with the units of the selected magnitude, each as its name with the
  // symbol in brackets.
  EXPECT_EQ(ComboLines(), (std::vector<std::string>{"Degree (deg)", "Radian (rad)"}));
  EXPECT_EQ(Combo()->UserSelect(2), E_FAIL);  // there is no third angle unit
  ASSERT_EQ(Combo()->UserSelect(1), S_OK);
  EXPECT_EQ(Row(1), (std::vector<std::string>{"Angle", "Radian", "rad"}));

  ASSERT_EQ(List()->UserSelect(0), S_OK);
  // Back on the length, the combo shows the length's own unit, not index 1 as chosen for the
  // angle: the page keeps one choice for each magnitude.
  EXPECT_EQ(Combo()->GetSelect(), 0);
  ASSERT_EQ(Combo()->UserSelect(2), S_OK);
  EXPECT_EQ(Row(0), (std::vector<std::string>{"Length", "Inch", "in"}));
  // Changing one magnitude rewrites its own line only; the radian chosen before and the untouched
  // area stay.
  EXPECT_EQ(Row(1), (std::vector<std::string>{"Angle", "Radian", "rad"}));
  EXPECT_EQ(Row(2), (std::vector<std::string>{"Area", "Square millimeter", "mm2"}));
  EXPECT_EQ(List()->GetSelect(), std::vector<int>{0});

  // Nothing reaches the repository before the store.
  unsigned int unit = 99;
  EXPECT_EQ(repository->ReadSetting("unitLength", &unit), E_FAIL);
  ASSERT_EQ(frame->StoreSettings(repository), S_OK);
  // The stored number is the index of the unit in its combo: Inch is 2 and Radian 1. The area was
  // not touched and is written all the same, as 0.
  EXPECT_EQ(Stored("unitLength"), 2u);
  EXPECT_EQ(Stored("unitAngle"), 1u);
  EXPECT_EQ(Stored("unitArea"), 0u);
}

TEST_F(UnitsFrame, RefusedValuesAreWarnedAndPutBack) {
  ASSERT_EQ(frame->ShowSettings(repository), S_OK);
  ASSERT_EQ(Check("SameDisplayCheck")->UserClick(), S_OK);  // the read-only editor becomes editable
  // The rows build on each other: after a refusal the editor shows the last value accepted in that
  // same editor. Typing "9" after "5" brings back 5, so a moved or removed row changes what later
  // rows must expect.
  const struct {
    const char* editor;
    const char* typed;
    const char* warning;  // null: accepted
    const char* shown;
  } rows[] = {
      {"RWNumberDisplayEditor", "5", nullptr, "5"},           {"RWNumberDisplayEditor", "9", kDecimalsWarning, "5"},
      {"RWNumberDisplayEditor", "-1", kDecimalsWarning, "5"}, {"RWNumberDisplayEditor", "0", nullptr, "0"},
      {"RONumberDisplayEditor", "8", nullptr, "8"},           {"RONumberDisplayEditor", "9", kDecimalsWarning, "8"},
      {"RONumberDisplayEditor", "-1", kDecimalsWarning, "8"}, {"Exponential1Editor", "12", nullptr, "12"},
      {"Exponential1Editor", "-1", kExponentWarning, "12"},   {"Exponential2Editor", "0", nullptr, "0"},
      {"Exponential2Editor", "-7", kExponentWarning, "0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.editor) + " " + row.typed);
    // Made anew for each row, so that the count below concerns this one entry.
    KORNoticeCapture capture;
    // Typing succeeds even for a value that will be refused: the text is a valid integer for the
    // editor, and the page then warns and puts the earlier value back. Text such as "1.5" already
    // fails in the editor.
    ASSERT_EQ(Editor(row.editor)->UserType(row.typed), S_OK);
    EXPECT_EQ(Text(row.editor), row.shown);
    if (row.warning) {
      ASSERT_EQ(capture.Notices().size(), 1u);
      EXPECT_EQ(capture.Notices()[0].title, "Forbidden value");
      EXPECT_EQ(capture.Notices()[0].message, row.warning);
      EXPECT_EQ(capture.Notices()[0].window, "Warning");
      EXPECT_EQ(capture.Notices()[0].style, 0x8040200);
      EXPECT_EQ(capture.Notices()[0].parent, "UnitsSettingsFrame");
      EXPECT_EQ(frame->FindDescendant("Warning"), nullptr);  // released once shown
    } else {
      EXPECT_TRUE(capture.Notices().empty());
    }
  }
  // The integer editors take no other text.
  EXPECT_EQ(Editor("Exponential1Editor")->UserType("1.5"), E_FAIL);

  // The store writes the last accepted values, never a refused one.
  ASSERT_EQ(frame->StoreSettings(repository), S_OK);
  // The last accepted entries are 0 after 5 for the read-write decimals, 8 for the read-only ones,
  // and 12 and 0 for the exponents.
  EXPECT_EQ(Stored("rWNumberDisplay"), 0u);
  EXPECT_EQ(Stored("rONumberDisplay"), 8u);
  EXPECT_EQ(Stored("exponentialGreater"), 12u);
  EXPECT_EQ(Stored("exponentialLower"), 0u);
  EXPECT_EQ(Stored("sameDisplay"), 0u);
}

// The page keeps the read-only decimals apart from what their editor shows. While the box is
// checked the editor mirrors the read-write value, and the kept 7 comes back once it is unchecked.
TEST_F(UnitsFrame, SameDisplayKeepsTheReadOnlyDecimals) {
  // These settings have to be written before ShowSettings, which is what brings them into the
  // page.
  Store(0, "sameDisplay");
  Store(2, "rWNumberDisplay");
  Store(7, "rONumberDisplay");
  ASSERT_EQ(frame->ShowSettings(repository), S_OK);
  EXPECT_TRUE(Editor("RONumberDisplayEditor")->IsEffectivelySensitive());
  EXPECT_EQ(Text("RONumberDisplayEditor"), "7");

  ASSERT_EQ(Check("SameDisplayCheck")->UserClick(), S_OK);  // checked
  EXPECT_FALSE(Editor("RONumberDisplayEditor")->IsEffectivelySensitive());
  EXPECT_EQ(Text("RONumberDisplayEditor"), "2");
  ASSERT_EQ(Editor("RWNumberDisplayEditor")->UserType("4"), S_OK);
  EXPECT_EQ(Text("RONumberDisplayEditor"), "4");  // follows the read-write decimals

  // A store while checked keeps the earlier read-only decimals.
  ASSERT_EQ(frame->StoreSettings(repository), S_OK);
  EXPECT_EQ(Stored("sameDisplay"), 1u);
  EXPECT_EQ(Stored("rWNumberDisplay"), 4u);
  // The editor shows 4 at this moment, so the stored value cannot be taken from its text.
  EXPECT_EQ(Stored("rONumberDisplay"), 7u);

  ASSERT_EQ(Check("SameDisplayCheck")->UserClick(), S_OK);  // unchecked
  EXPECT_TRUE(Editor("RONumberDisplayEditor")->IsEffectivelySensitive());
  EXPECT_EQ(Text("RONumberDisplayEditor"), "7");
}

TEST_F(UnitsFrame, StoresSoundValuesWithoutALoadAndFromBrokenSettings) {
  // Without a load: the page's starting values.
  ASSERT_EQ(frame->StoreSettings(repository), S_OK);
  // Runs parallel to `keys`, entry by entry, as does `sound` further down; a new setting needs a
  // value in both arrays and a higher loop count.
  const unsigned int fresh[] = {0, 0, 0, 0, 6, 6, 0, 3, 3};
  const char* keys[] = {"unitLength",       "unitAngle",   "unitArea",        "trailingZeros",  "exponentialGreater",
                        "exponentialLower", "sameDisplay", "rWNumberDisplay", "rONumberDisplay"};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Stored(keys[i]), fresh[i]) << keys[i];

  // Units without a row count as the default unit; decimals of 9 and more as
  // 3; any non-zero "sameDisplay" is on; large exponents are kept.
  Store(7, "unitLength");
  Store(2, "unitAngle");
  // Above 2147483647, the largest signed 32-bit int; converted to one it would become -294967296,
  // so the range check is also tried beyond the signed range.
  Store(4000000000u, "unitArea");
  Store(12, "rWNumberDisplay");
  Store(9, "rONumberDisplay");
  Store(2, "sameDisplay");
  Store(1, "trailingZeros");
  Store(4000000000u, "exponentialGreater");
  ASSERT_EQ(frame->ShowSettings(repository), S_OK);
  EXPECT_EQ(Row(0)[1], "Millimeter");
  EXPECT_EQ(Row(1)[1], "Degree");
  EXPECT_EQ(Row(2)[1], "Square millimeter");
  EXPECT_EQ(Text("RWNumberDisplayEditor"), "3");
  EXPECT_TRUE(Check("SameDisplayCheck")->IsChecked());
  EXPECT_FALSE(Editor("RONumberDisplayEditor")->IsEffectivelySensitive());
  // The exponent is shown as the unsigned number that was stored, not as a negative one.
  EXPECT_EQ(Text("Exponential1Editor"), "4000000000");
  ASSERT_EQ(frame->StoreSettings(repository), S_OK);
  // Storing after the load replaces the broken settings: the units become 0, the decimals 12 and 9
  // both become 3, and the 2 for "sameDisplay" comes back as 1. The large exponent passes through
  // unchanged.
  const unsigned int sound[] = {0, 0, 0, 1, 4000000000u, 6, 1, 3, 3};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Stored(keys[i]), sound[i]) << keys[i];

  // A huge typed exponent is held as the editor reads it.
  ASSERT_EQ(Editor("Exponential2Editor")->UserType("99999999999999999999"), S_OK);
  ASSERT_EQ(frame->StoreSettings(repository), S_OK);
  // Typed text stops at the largest signed 32-bit int, unlike a loaded setting, which may be
  // larger.
  EXPECT_EQ(Stored("exponentialLower"), 2147483647u);
}

TEST_F(UnitsFrame, AnUnselectedComboCountsAsTheDefaultUnit) {
  Store(2, "unitLength");
  ASSERT_EQ(frame->ShowSettings(repository), S_OK);
  EXPECT_EQ(Row(0)[1], "Inch");
  // The list line changes right after this call and before any store, so the page follows a
  // selection made by the program too. The index -1 must not reach the repository: what gets
  // stored is 0.
  Combo()->SetSelect(-1, 1);  // no line selected
  EXPECT_EQ(Row(0)[1], "Millimeter");
  ASSERT_EQ(frame->StoreSettings(repository), S_OK);
  EXPECT_EQ(Stored("unitLength"), 0u);
}

}  // namespace
