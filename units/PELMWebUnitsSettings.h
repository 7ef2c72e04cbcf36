// PELMWebUnitsSettings: the units page of the viewer's options container
// (KORIWebSettings). It makes the page (PELMWebUnitsSettingsFrame) in the
// container's dialog, fills it from the settings repository "PELMWebUnits",
// and commits the user's changes or cancels them.
//
// The container calls CreateFrame, GetTitle, LoadSettings, then
// CommitSettings or CancelSettings. A missing repository makes LoadSettings,
// CommitSettings and CancelSettings do nothing (with S_OK); readers then fall
// back to the defaults. Not thread-safe: the user-interface thread only.
#pragma once

#include "KORBaseUnknown.h"
#include "KORIWebSettings.h"
#include "KORPtr.h"
#include "KORTypes.h"
#include "KORUnicodeString.h"
#include "PELMWebUnitsSettingsFrame.h"

class KORDialog;

class PELMWEB_EXPORT PELMWebUnitsSettings : public virtual KORBaseUnknown {
  KOR_DECLARE_CLASS(PELMWebUnitsSettings)
 public:
  // The name the page is made under.
  static constexpr const char* kFrameName = "UnitsSettingsFrame";

  PELMWebUnitsSettings() = default;

  // Makes the page in `parent`, which owns it; this object keeps a reference
  // on it, so that it stays usable even once the parent has let it go. A
  // second call replaces the kept page (the first stays in its parent). A
  // null parent does nothing. Always S_OK.
  HRESULT CreateFrame(KORDialog* parent);
  // Has the page show the repository's values; nothing without a page or a
  // repository. Always S_OK.
  HRESULT LoadSettings();
  // Has the page write its values into the repository (when there is a
  // page), saves the repository and commits it. E_FAIL when the page's
  // store or the save fails; S_OK otherwise, a missing repository included.
  HRESULT CommitSettings();
  // Rolls the repository back to its last commit and commits that state.
  // Always S_OK.
  HRESULT CancelSettings();
  // The page's label: the catalog's "Title" ("Units" by default). S_OK.
  HRESULT GetTitle(KORUnicodeString& title);
  // Keeps `owner` (not owned, not used). S_OK.
  HRESULT SetOwner(void* owner);

  void* GetOwner() const { return _owner; }
  // The kept page (borrowed), or null.
  PELMWebUnitsSettingsFrame* GetFrame() const { return _frame.Get(); }

 protected:
  ~PELMWebUnitsSettings() override;

 private:
  void* _owner = nullptr;
  KORPtr<PELMWebUnitsSettingsFrame> _frame;
};

KOR_DECLARE_TIE_ENTRY(KORIWebSettings, PELMWebUnitsSettings)
