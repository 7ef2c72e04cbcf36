/*
 * Builds the units page and keeps a working copy of its settings between loading and storing. The
 * constructor caches the texts, builds the widgets, then hooks up the handlers. ShowSettings fills
 * the copy and the widgets from the repository; the handlers check edits and either take them into
 * the copy or put the last accepted value back; StoreSettings writes the result. Units, exponents
 * and decimals live in members, while the two check buttons hold their own state and are read when
 * needed. No edit reaches the repository before StoreSettings.
 */
#include "PELMWebUnitsSettingsFrame.h"

#include <string>
#include <vector>

#include "KORDlgCheckButton.h"
#include "KORDlgCombo.h"
#include "KORDlgEditor.h"
#include "KORDlgLabel.h"
#include "KORDlgMultiList.h"
#include "KORDlgNotify.h"
#include "KORDlgSeparator.h"
#include "KORSettingRepository.h"
#include "PELMWebUnitsCatalog.h"
#include "PELMWebUnitsRepository.h"

KOR_IMPLEMENT_CLASS(PELMWebUnitsSettingsFrame, KORTypeOfClassImplementation, KORDlgFrame, "KORNull")

namespace {

// Styles and constraint values of the toolkit.
constexpr int kSubFrameStyle = 0xc0001;
constexpr int kSeparatorStyle = 0x40000;
constexpr int kListStyle = 0x80000;
constexpr int kComboStyle = 0x40000;
constexpr int kWarningStyle = 0x8040200;
constexpr int kConstraintFill = 30;
constexpr int kConstraintHeaderLabel = 66;
constexpr int kConstraintHeaderRest = 94;
constexpr int kConstraintIndent = 98;
constexpr int kConstraintOptionLabel = 18;

constexpr const char* kSpacer = "   ";  // three blanks

constexpr const char* kTitleKey = "BadDisplayHd";
constexpr const char* kTitleDefault = "Forbidden value";
constexpr const char* kExponentKey = "ExpoTooSmall";
constexpr const char* kExponentDefault = "This value is too small to use exponential notation";
constexpr const char* kDecimalsKey = "BadDisplay";
constexpr const char* kDecimalsDefault = "The decimal places has to be greater or equal to 0 and lower than 9";

// Like the other helpers here, this creates the widget under its parent and keeps no ownership:
// the dialog tree owns it, so callers must not delete the result.
KORDlgFrame* AddFrame(KORDialog* parent, const char* name, int row) {
  auto* frame = new KORDlgFrame(parent, name, kSubFrameStyle);
  frame->SetGridConstraints(row, 0, 1, 1, kConstraintFill);
  return frame;
}

// A header is a title, a blank label and a separator in columns 0 to 2. Only the separator's
// column is resizable, so the line takes up the spare width. The title gets no text here: `label`
// is passed on as the widget's name.
void AddHeader(KORDialog* parent, const char* name, int row, const char* label, const char* emptyLabel) {
  KORDlgFrame* header = AddFrame(parent, name, row);
  header->SetGridColumnResizable(2);
  auto* title = new KORDlgLabel(header, label);
  title->SetGridConstraints(0, 0, 1, 1, kConstraintHeaderLabel);
  auto* empty = new KORDlgLabel(header, emptyLabel);
  empty->SetTitle("  ");
  empty->SetGridConstraints(0, 1, 1, 1, kConstraintHeaderRest);
  auto* separator = new KORDlgSeparator(header, "TitleSeparator", kSeparatorStyle);
  separator->SetGridConstraints(0, 2, 1, 1, kConstraintHeaderRest);
}

// Column 0 is taken by the indent label, so callers place their own widgets from column 1 on.
KORDlgFrame* AddOptions(KORDialog* parent, const char* name, int row, int resizableColumn) {
  KORDlgFrame* options = AddFrame(parent, name, row);
  options->SetGridRowResizable(0);
  options->SetGridColumnResizable(resizableColumn);
  auto* indent = new KORDlgLabel(options, kSpacer);
  indent->SetGridConstraints(0, 0, 1, 1, kConstraintIndent);
  return options;
}

void AddSpacer(KORDialog* parent, int row) {
  auto* spacer = new KORDlgLabel(parent, kSpacer);
  spacer->SetGridConstraints(row, 0, 1, 1, kConstraintFill);
}

// Puts the label in column 1 and the editor in column 2 of the same row, leaving column 0 to the
// indent of AddOptions. A width of 0 keeps the toolkit's own width.
KORDlgEditor* AddIntegerEditor(KORDialog* parent, const char* label, const char* name, int row, int width) {
  auto* text = new KORDlgLabel(parent, label);
  text->SetGridConstraints(row, 1, 1, 1, kConstraintOptionLabel);
  auto* editor = new KORDlgEditor(parent, name, KORDlgEdtInteger);
  editor->SetGridConstraints(row, 2, 1, 1, kConstraintFill);
  if (width > 0) editor->SetVisibleTextWidth(width);
  return editor;
}

// Goes through text because the working copy is unsigned: 3000000000 is shown as such, where a
// conversion to int could not hold it.
KORUnicodeString UnsignedText(unsigned int value) { return KORUnicodeString(std::to_string(value).c_str()); }

// A unit index that has no row in the units table counts as the default unit.
unsigned int KnownUnit(int magnitude, unsigned int unit) { return PELMWebUnits::IsUnit(magnitude, unit) ? unit : 0; }

}  // namespace

// The texts are cached in flat arrays, indexed as magnitude * 3 + unit. Entry 1 * 3 + 2 = 5, the
// absent third angle unit, gets an empty name, which RefreshSelection uses to leave it out of the
// combo.
PELMWebUnitsSettingsFrame::PELMWebUnitsSettingsFrame(KORDialog* parent, const KORString& name)
    : KORDlgFrame(parent, name, kFrameStyle) {
  for (int m = 0; m < PELMWebUnits::kMagnitudeCount; ++m) {
    _magnitudeNames[m] = PELMWebUnits::MagnitudeName(m);
    for (unsigned int u = 0; u < PELMWebUnits::kUnitsPerMagnitude; ++u) {
      _unitNames[m * PELMWebUnits::kUnitsPerMagnitude + u] = PELMWebUnits::UnitName(m, u);
      _unitSymbols[m * PELMWebUnits::kUnitsPerMagnitude + u] = PELMWebUnits::Symbol(m, u);
    }
  }
  // The layout must come first: Subscribe hands over the widget pointers that it sets. The initial
  // texts are also written before any handler of this page is connected.
  BuildLayout();
  Subscribe();
}

PELMWebUnitsSettingsFrame::~PELMWebUnitsSettingsFrame() {
  // The widgets are the dialog tree's; only the pointers are forgotten here.
  _selectionList = nullptr;
  _magnitudeField = nullptr;
  _unitCombo = nullptr;
  _readWriteEditor = nullptr;
  _readOnlyEditor = nullptr;
  _sameDisplayCheck = nullptr;
  _trailingZerosCheck = nullptr;
  _largeExponentEditor = nullptr;
  _smallExponentEditor = nullptr;
}

// Puts this page's catalog in front of those of the base class, whose numbering moves up by one:
// index 1 here is index 0 there.
KORString PELMWebUnitsSettingsFrame::GetResourceFilename(int index) const {
  if (index == 0) return KORString(PELMWebUnitsCatalog::kName);
  return KORDlgFrame::GetResourceFilename(index - 1);
}

// The page is one column of eight rows: header, options and spacer for the units (0 to 2) and for
// the number display (3 to 5), then header and options for the decimals (6 and 7). The row numbers
// are written out, so a new block means renumbering those below it.
void PELMWebUnitsSettingsFrame::BuildLayout() {
  SetGridRowResizable(1);
  SetGridColumnResizable(1);

  AddHeader(this, "HeaderUnitsFrame", 0, "UnitsLabel", "EmptyHeaderUnitsLabel");
  KORDlgFrame* units = AddOptions(this, "OptionsUnitsFrame", 1, 0);
  AddSpacer(this, 2);
  AddHeader(this, "HeaderNumberDisplayFrame", 3, "NumberDisplayLabel", "EmptyHeaderNumberDisplayLabel");
  KORDlgFrame* numbers = AddOptions(this, "OptionsNumberDisplayFrame", 4, 1);
  AddSpacer(this, 5);
  AddHeader(this, "HeaderMagnitudeDisplayFrame", 6, "MagnitudeDisplayLabel", "EmptyHeaderMagnitudeDisplayLabel");
  KORDlgFrame* decimals = AddOptions(this, "OptionsMagnitudeDisplayFrame", 7, 1);

  _selectionList = new KORDlgMultiList(units, "Selection", kListStyle);
  _selectionList->SetGridConstraints(0, 1, 2, 1, kConstraintFill);
  _selectionList->SetColumnTitles({PELMWebUnitsCatalog::Message("Magnitudes", "Magnitudes"),
                                   PELMWebUnitsCatalog::Message("Units", "Units"),
                                   PELMWebUnitsCatalog::Message("Symbols", "Symbols")});
  _selectionList->SetVisibleColumnCount(3);
  for (int column = 0; column < 3; ++column) _selectionList->SetColumnTextWidth(column, 10);
  _selectionList->SetVisibleLineCount(6);
  // This field only repeats the magnitude chosen in the list above, so it is disabled; the choice
  // itself is made in the list, and the unit in the combo beside it.
  _magnitudeField = new KORDlgEditor(units, "MagnitudeSel", 0);
  _magnitudeField->SetGridConstraints(1, 1, 1, 1, kConstraintFill);
  _magnitudeField->SetVisibleTextWidth(15);
  _magnitudeField->SetSensitivity(KORDlgDisable);
  _unitCombo = new KORDlgCombo(units, "UnitList", kComboStyle);
  _unitCombo->SetGridConstraints(1, 2, 1, 1, kConstraintFill);
  _unitCombo->SetVisibleTextWidth(15);

  _trailingZerosCheck = new KORDlgCheckButton(numbers, "TrailingZerosCheck");
  _trailingZerosCheck->SetGridConstraints(0, 1, 2, 1, kConstraintFill);
  _largeExponentEditor = AddIntegerEditor(numbers, "Exponential1Label", "Exponential1Editor", 1, 9);
  _smallExponentEditor = AddIntegerEditor(numbers, "Exponential2Label", "Exponential2Editor", 2, 9);

  _sameDisplayCheck = new KORDlgCheckButton(decimals, "SameDisplayCheck");
  _sameDisplayCheck->SetGridConstraints(0, 1, 2, 1, kConstraintFill);
  _readWriteEditor = AddIntegerEditor(decimals, "RWNumberDisplayLabel", "RWNumberDisplayEditor", 1, 0);
  _readOnlyEditor = AddIntegerEditor(decimals, "RONumberDisplayLabel", "RONumberDisplayEditor", 2, 0);

  // The editors show the working copy from the start, so that what the page
  // shows is what a store would write.
  _largeExponentEditor->SetText(UnsignedText(_largeExponent), 0);
  _smallExponentEditor->SetText(UnsignedText(_smallExponent), 0);
  _readWriteEditor->SetText(UnsignedText(_readWriteDecimals), 0);
  _readOnlyEditor->SetText(UnsignedText(_readOnlyDecimals), 0);
}

// The trailing zeros check has no handler: nothing else on the page depends on it, and
// StoreSettings reads its state directly.
void PELMWebUnitsSettingsFrame::Subscribe() {
  using F = PELMWebUnitsSettingsFrame;
  AddAnalyseNotificationCB(_selectionList, KORDlgMultiList::GetListSelectNotification(), &F::OnMagnitudeSelected,
                           nullptr);
  AddAnalyseNotificationCB(_unitCombo, KORDlgCombo::GetComboSelectNotification(), &F::OnUnitSelected, nullptr);
  AddAnalyseNotificationCB(_largeExponentEditor, KORDlgEditor::GetEditModifyNotification(), &F::OnLargeExponentEdited,
                           nullptr);
  AddAnalyseNotificationCB(_smallExponentEditor, KORDlgEditor::GetEditModifyNotification(), &F::OnSmallExponentEdited,
                           nullptr);
  AddAnalyseNotificationCB(_sameDisplayCheck, KORDlgCheckButton::GetCheckModifyNotification(), &F::OnSameDisplayToggled,
                           nullptr);
  AddAnalyseNotificationCB(_readWriteEditor, KORDlgEditor::GetEditModifyNotification(), &F::OnReadWriteDecimalsEdited,
                           nullptr);
  AddAnalyseNotificationCB(_readOnlyEditor, KORDlgEditor::GetEditModifyNotification(), &F::OnReadOnlyDecimalsEdited,
                           nullptr);
}

bool PELMWebUnitsSettingsFrame::IsSameDisplay() const { return _sameDisplayCheck->IsChecked(); }

void PELMWebUnitsSettingsFrame::RefreshList() {
  _selectionList->ClearLine();
  for (int m = 0; m < PELMWebUnits::kMagnitudeCount; ++m) {
    const int entry = m * PELMWebUnits::kUnitsPerMagnitude + static_cast<int>(KnownUnit(m, _unitChoice[m]));
    _selectionList->SetLine({_magnitudeNames[m], _unitNames[entry], _unitSymbols[entry]});
  }
  // The lines have just been replaced, so the magnitude being edited is selected again.
  _selectionList->SetSelect({_selectedMagnitude}, 0);
}

// Takes the selected magnitude from the list and offers its units in the combo. With no selection
// or a row outside the magnitudes, the former magnitude and its combo lines stay.
void PELMWebUnitsSettingsFrame::RefreshSelection() {
  // This test also protects the front() below, which needs a list that is not empty.
  if (_selectionList->GetSelectCount() == 0) return;
  const int row = _selectionList->GetSelect().front();
  if (row < 0 || row >= PELMWebUnits::kMagnitudeCount) return;
  _selectedMagnitude = row;
  _magnitudeField->SetText(_magnitudeNames[row], 0);
  _unitCombo->ClearLine();
  for (int u = 0; u < PELMWebUnits::kUnitsPerMagnitude; ++u) {
    const int entry = row * PELMWebUnits::kUnitsPerMagnitude + u;
    // Combo line numbers serve as unit numbers in OnUnitSelected and SelectCurrentUnit. Skipping
    // an empty name keeps them equal only because the gap is at the end of the angle row; a gap
    // before another unit would shift the lines after it.
    if (_unitNames[entry].IsEmpty()) continue;
    _unitCombo->SetLine(_unitNames[entry] + " (" + _unitSymbols[entry] + ")");
  }
}

// Call it after RefreshSelection, which sets the magnitude and fills the combo with the lines that
// the index refers to.
void PELMWebUnitsSettingsFrame::SelectCurrentUnit() {
  _unitCombo->SetSelect(static_cast<int>(KnownUnit(_selectedMagnitude, _unitChoice[_selectedMagnitude])), 1);
}

// Callers put the accepted value back before calling this, so the editor no longer shows the
// refused one when the message appears. The dialog's destruction is requested, not done on the
// spot with delete.
void PELMWebUnitsSettingsFrame::Warn(const char* messageKey, const char* messageDefault) {
  auto* warning = new KORDlgNotify(this, "Warning", kWarningStyle);
  warning->DisplayBlocked(PELMWebUnitsCatalog::Message(messageKey, messageDefault),
                          PELMWebUnitsCatalog::Message(kTitleKey, kTitleDefault));
  warning->RequestDelayedDestruction();
}

void PELMWebUnitsSettingsFrame::OnMagnitudeSelected(KORCommand*, KORNotification*, void*) {
  RefreshSelection();
  SelectCurrentUnit();
}

void PELMWebUnitsSettingsFrame::OnUnitSelected(KORCommand*, KORNotification*, void*) {
  // No selected line (-1) or a line without a unit counts as the default unit.
  const int line = _unitCombo->GetSelect();
  // Only the working copy changes here; the list is then rebuilt to show the new unit and symbol.
  _unitChoice[_selectedMagnitude] = KnownUnit(_selectedMagnitude, line < 0 ? 0 : static_cast<unsigned int>(line));
  RefreshList();
}

// Shared by both exponent editors; `accepted` refers to the member behind the editor. A negative
// number is refused and the last accepted one shown again: with 6 accepted, typing -2 brings back
// 6 and a warning. Zero is accepted.
void PELMWebUnitsSettingsFrame::OnExponentEdited(KORDlgEditor* editor, unsigned int& accepted) {
  const int value = editor->GetIntegerValue();
  if (value < 0) {
    editor->SetText(UnsignedText(accepted), 0);
    Warn(kExponentKey, kExponentDefault);
    return;
  }
  accepted = static_cast<unsigned int>(value);
}

void PELMWebUnitsSettingsFrame::OnLargeExponentEdited(KORCommand*, KORNotification*, void*) {
  OnExponentEdited(_largeExponentEditor, _largeExponent);
}

void PELMWebUnitsSettingsFrame::OnSmallExponentEdited(KORCommand*, KORNotification*, void*) {
  OnExponentEdited(_smallExponentEditor, _smallExponent);
}

// Takes the decimals for editable values, or restores the last accepted number when the new one is
// above kMaxDecimals.
void PELMWebUnitsSettingsFrame::OnReadWriteDecimalsEdited(KORCommand*, KORNotification*, void*) {
  // Negative values read as large unsigned ones and are refused with them.
  const auto value = static_cast<unsigned int>(_readWriteEditor->GetIntegerValue());
  if (value > kMaxDecimals) {
    _readWriteEditor->SetIntegerValue(static_cast<int>(_readWriteDecimals), 1);
    Warn(kDecimalsKey, kDecimalsDefault);
  } else {
    _readWriteDecimals = value;
  }
  // Runs after a refusal too, so the read-only editor follows the value that was kept. Its own
  // number in _readOnlyDecimals is left alone.
  if (IsSameDisplay()) _readOnlyEditor->SetText(UnsignedText(_readWriteDecimals), 0);
}

void PELMWebUnitsSettingsFrame::OnReadOnlyDecimalsEdited(KORCommand*, KORNotification*, void*) {
  // While the displays are tied, this editor shows the read-write number. Taking that into
  // _readOnlyDecimals would lose the user's separate choice.
  if (IsSameDisplay()) return;
  const auto value = static_cast<unsigned int>(_readOnlyEditor->GetIntegerValue());
  if (value > kMaxDecimals) {
    _readOnlyEditor->SetIntegerValue(static_cast<int>(_readOnlyDecimals), 1);
    Warn(kDecimalsKey, kDecimalsDefault);
    return;
  }
  _readOnlyDecimals = value;
}

// Ties or separates the two decimals settings without losing the read-only one. With 2 for
// read-write and 5 for read-only, checking the box shows 2 in both editors while _readOnlyDecimals
// stays 5; unchecking it brings the 5 back.
void PELMWebUnitsSettingsFrame::OnSameDisplayToggled(KORCommand*, KORNotification*, void*) {
  if (IsSameDisplay()) {
    _readOnlyEditor->SetSensitivity(KORDlgDisable);
    // The read-only editor only ever shows accepted values; the check keeps
    // the working copy sound all the same.
    const auto shown = static_cast<unsigned int>(_readOnlyEditor->GetIntegerValue());
    // This has to be read before the next line replaces the editor's text with the read-write
    // number.
    if (shown <= kMaxDecimals) _readOnlyDecimals = shown;
    _readOnlyEditor->SetText(_readWriteEditor->GetText(), 0);
  } else {
    _readOnlyEditor->SetSensitivity(KORDlgEnable);
    _readOnlyEditor->SetIntegerValue(static_cast<int>(_readOnlyDecimals), 1);
  }
}

// Loads the repository's values into the working copy and the widgets, replacing edits not yet
// stored wherever a key can be read. A missing unit key keeps the page's present choice; for the
// other settings a missing key means the default from Values.
HRESULT PELMWebUnitsSettingsFrame::ShowSettings(KORSettingRepository* repository) {
  if (repository == nullptr) return E_FAIL;
  const PELMWebUnitsRepository::Key* const keys = PELMWebUnitsRepository::kKeys;
  auto read = [repository](const char* key, unsigned int value) {
    (void)repository->ReadSetting(key, &value, 1);  // a missing key keeps `value`
    return value;
  };

  // Relies on the first three entries of kKeys being the length, angle and area units, in the
  // order of the magnitude numbers. A stored index without a unit, such as 2 for angle, becomes 0.
  for (int m = 0; m < PELMWebUnits::kMagnitudeCount; ++m)
    _unitChoice[m] = KnownUnit(m, read(keys[m].name, _unitChoice[m]));
  // The order matters: the list gets its lines and selection, then the selection fills the combo,
  // and only then can the combo's line be chosen.
  RefreshList();
  RefreshSelection();
  SelectCurrentUnit();

  const PELMWebUnitsRepository::Values defaults;
  _trailingZerosCheck->SetState(read("trailingZeros", defaults.trailingZeros) != 0 ? KORDlgCheck : KORDlgUncheck, 0);
  _largeExponent = read("exponentialGreater", defaults.exponentialGreater);
  _largeExponentEditor->SetText(UnsignedText(_largeExponent), 0);
  _smallExponent = read("exponentialLower", defaults.exponentialLower);
  _smallExponentEditor->SetText(UnsignedText(_smallExponent), 0);

  const bool sameDisplay = read("sameDisplay", defaults.sameDisplay) != 0;
  // Set before the decimals below, because the handlers of both decimals editors ask this button
  // whether the displays are tied.
  _sameDisplayCheck->SetState(sameDisplay ? KORDlgCheck : KORDlgUncheck, 0);

  unsigned int readWrite = read("rWNumberDisplay", defaults.rWNumberDisplay);
  // An excessive stored number is replaced by the default of 3, not cut down to the limit; the
  // read-only number below is treated alike.
  if (readWrite > kMaxDecimals) readWrite = defaults.rWNumberDisplay;
  _readWriteEditor->SetIntegerValue(static_cast<int>(readWrite), 1);
  // Assigned after the editor is set, so the working copy ends with this value even if setting the
  // editor runs its handler.
  _readWriteDecimals = readWrite;
  unsigned int readOnly = read("rONumberDisplay", defaults.rONumberDisplay);
  if (readOnly > kMaxDecimals) readOnly = defaults.rONumberDisplay;
  _readOnlyEditor->SetIntegerValue(static_cast<int>(readOnly), 1);
  _readOnlyDecimals = readOnly;

  // Comes last, once both numbers are in place: the read-only editor then shows the read-write
  // text, while _readOnlyDecimals keeps the number read for it.
  if (sameDisplay) {
    _readOnlyEditor->SetSensitivity(KORDlgDisable);
    _readOnlyEditor->SetText(_readWriteEditor->GetText(), 0);
  } else {
    _readOnlyEditor->SetSensitivity(KORDlgEnable);
  }
  return S_OK;
}

// Writes all nine keys and saves the repository, but does not commit it;
// PELMWebUnitsSettings::CommitSettings does that afterwards. One failure is enough for E_FAIL,
// though it stops nothing.
HRESULT PELMWebUnitsSettingsFrame::StoreSettings(KORSettingRepository* repository) {
  if (repository == nullptr) return E_FAIL;
  // The order must be that of kKeys, since the loop below pairs names and values by index alone; a
  // swap would store a value under the wrong key. The read-only decimals are the separate choice,
  // even while the editor shows the read-write number.
  const unsigned int values[PELMWebUnitsRepository::kKeyCount] = {
      _unitChoice[PELMWebUnits::kLength],
      _unitChoice[PELMWebUnits::kAngle],
      _unitChoice[PELMWebUnits::kArea],
      _trailingZerosCheck->IsChecked() ? 1u : 0u,
      _largeExponent,
      _smallExponent,
      IsSameDisplay() ? 1u : 0u,
      _readWriteDecimals,
      _readOnlyDecimals,
  };
  HRESULT result = S_OK;
  // Goes on after a failed write, so that one bad key does not keep the others from being stored.
  for (std::size_t i = 0; i < PELMWebUnitsRepository::kKeyCount; ++i)
    if (FAILED(repository->WriteSetting(PELMWebUnitsRepository::kKeys[i].name, &values[i], 1, 0))) result = E_FAIL;
  if (FAILED(repository->SaveRepository())) result = E_FAIL;
  return result;
}
