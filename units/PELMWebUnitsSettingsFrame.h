// PELMWebUnitsSettingsFrame: the units page of the viewer's options dialog.
// The user picks the unit of each magnitude (length, angle, area) and the
// number display: trailing zeros, the two exponential thresholds and the
// decimals of editable and of read-only values.
//
// The page keeps a working copy of every value. Its widgets' notifications
// only change that copy: a value out of range is refused with a "Forbidden
// value" warning and the last accepted one is shown again (exponents accept
// 0 and up, decimals 0 to 8). ShowSettings fills the page from a repository;
// StoreSettings writes the accepted values back and saves it. Nothing reaches
// the repository before StoreSettings.
//
// A frame of the dialog toolkit: it belongs to its dialog parent (see
// KORDialog.h), and its texts come from the catalog
// "PELMWebUnitsSettingsFrame". Not thread-safe: the user-interface thread
// only.
#pragma once

#include <array>

#include "KORDlgFrame.h"
#include "KORTypes.h"
#include "KORUnicodeString.h"
#include "PELMWebUnits.h"

class KORDlgCheckButton;
class KORDlgCombo;
class KORDlgEditor;
class KORDlgMultiList;
class KORSettingRepository;

class PELMWEB_EXPORT PELMWebUnitsSettingsFrame : public KORDlgFrame {
  KOR_DECLARE_CLASS(PELMWebUnitsSettingsFrame)
 public:
  // The frame style the page is made with.
  static constexpr int kFrameStyle = 0x80001;
  // The largest number of decimals the page accepts.
  static constexpr unsigned int kMaxDecimals = 8;

  // Builds the page's widgets under `parent` (which owns the frame, as for
  // every dialog), with an empty magnitudes list, units millimetre, degree
  // and square millimetre, exponents 6 and 6, and 3 decimals for both kinds
  // of places.
  PELMWebUnitsSettingsFrame(KORDialog* parent, const KORString& name);

  // Fills every widget from `repository` (a missing key keeps its default).
  // A stored unit without a row in the units table shows as the default
  // unit, a stored number of decimals of 9 or more as 3. E_FAIL, and nothing
  // changes, for a null repository; else S_OK.
  HRESULT ShowSettings(KORSettingRepository* repository);
  // Writes the nine keys from the page's accepted values, in the order
  // "unitLength", "unitAngle", "unitArea", "trailingZeros",
  // "exponentialGreater", "exponentialLower", "sameDisplay",
  // "rWNumberDisplay", "rONumberDisplay", then saves the repository. E_FAIL
  // for a null repository (nothing written) or when a write or the save
  // fails; else S_OK.
  HRESULT StoreSettings(KORSettingRepository* repository);

  // Index 0: "PELMWebUnitsSettingsFrame"; higher indexes go to the base
  // class, lowered by one.
  KORString GetResourceFilename(int index) const override;

 protected:
  ~PELMWebUnitsSettingsFrame() override;

 private:
  void BuildLayout();
  void Subscribe();
  void RefreshList();
  void RefreshSelection();
  void SelectCurrentUnit();
  void Warn(const char* messageKey, const char* messageDefault);
  bool IsSameDisplay() const;

  // Widget handlers.
  void OnMagnitudeSelected(KORCommand* sender, KORNotification* notification, void* data);
  void OnUnitSelected(KORCommand* sender, KORNotification* notification, void* data);
  void OnLargeExponentEdited(KORCommand* sender, KORNotification* notification, void* data);
  void OnSmallExponentEdited(KORCommand* sender, KORNotification* notification, void* data);
  void OnSameDisplayToggled(KORCommand* sender, KORNotification* notification, void* data);
  void OnReadWriteDecimalsEdited(KORCommand* sender, KORNotification* notification, void* data);
  void OnReadOnlyDecimalsEdited(KORCommand* sender, KORNotification* notification, void* data);
  void OnExponentEdited(KORDlgEditor* editor, unsigned int& accepted);

  static constexpr int kTextCount = PELMWebUnits::kMagnitudeCount * PELMWebUnits::kUnitsPerMagnitude;

  // The widgets, borrowed from the dialog tree.
  KORDlgMultiList* _selectionList = nullptr;
  KORDlgEditor* _magnitudeField = nullptr;
  KORDlgCombo* _unitCombo = nullptr;
  KORDlgEditor* _readWriteEditor = nullptr;
  KORDlgEditor* _readOnlyEditor = nullptr;
  KORDlgCheckButton* _sameDisplayCheck = nullptr;
  KORDlgCheckButton* _trailingZerosCheck = nullptr;
  KORDlgEditor* _largeExponentEditor = nullptr;
  KORDlgEditor* _smallExponentEditor = nullptr;

  std::array<KORUnicodeString, PELMWebUnits::kMagnitudeCount> _magnitudeNames;
  std::array<KORUnicodeString, kTextCount> _unitNames;    // magnitude * 3 + unit
  std::array<KORUnicodeString, kTextCount> _unitSymbols;  // same indexing
  std::array<unsigned int, PELMWebUnits::kMagnitudeCount> _unitChoice{};
  int _selectedMagnitude = 0;
  // The last accepted values of the editors.
  unsigned int _largeExponent = 6;
  unsigned int _smallExponent = 6;
  unsigned int _readWriteDecimals = 3;
  unsigned int _readOnlyDecimals = 3;
};
