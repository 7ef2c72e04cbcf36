/*
 * Connects the options container to the units page and the settings repository. CreateFrame has to
 * come first: without a page LoadSettings shows nothing and CommitSettings only saves and commits
 * what the repository already holds. Loading, committing and cancelling each ask
 * PELMWebUnitsRepository::Open for the repository, so no pointer to it is kept here.
 */
#include "PELMWebUnitsSettings.h"

#include "KORSettingRepository.h"
#include "PELMWebUnitsCatalog.h"
#include "PELMWebUnitsRepository.h"

KOR_IMPLEMENT_CLASS(PELMWebUnitsSettings, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")
KOR_DEFINE_TIE_ENTRY(KORIWebSettings, PELMWebUnitsSettings, KORTiePlain)

PELMWebUnitsSettings::~PELMWebUnitsSettings() {
  _frame.Reset();
  _owner = nullptr;
}

HRESULT PELMWebUnitsSettings::CreateFrame(KORDialog* parent) {
  if (parent == nullptr) return S_OK;
  // The new frame's reference is its parent's; this object takes its own.
  _frame = KORPtr<PELMWebUnitsSettingsFrame>::Share(new PELMWebUnitsSettingsFrame(parent, kFrameName));
  return S_OK;
}

HRESULT PELMWebUnitsSettings::LoadSettings() {
  if (!_frame) return S_OK;
  if (KORSettingRepository* repository = PELMWebUnitsRepository::Open()) (void)_frame->ShowSettings(repository);
  return S_OK;
}

HRESULT PELMWebUnitsSettings::CommitSettings() {
  KORSettingRepository* repository = PELMWebUnitsRepository::Open();
  if (repository == nullptr) return S_OK;
  HRESULT result = S_OK;
  // A failure is only noted: the save and the commit still run, with whatever keys could be
  // written.
  if (_frame && FAILED(_frame->StoreSettings(repository))) result = E_FAIL;
  if (FAILED(repository->SaveRepository())) result = E_FAIL;
  repository->Commit(0);
  return result;
}

HRESULT PELMWebUnitsSettings::CancelSettings() {
  if (KORSettingRepository* repository = PELMWebUnitsRepository::Open()) {
    // The rollback comes first, so that the commit settles the restored values and not the
    // abandoned ones.
    repository->Rollback();
    repository->Commit(0);
  }
  return S_OK;
}

HRESULT PELMWebUnitsSettings::GetTitle(KORUnicodeString& title) {
  title = PELMWebUnitsCatalog::Message("Title", "Units");
  return S_OK;
}

HRESULT PELMWebUnitsSettings::SetOwner(void* owner) {
  _owner = owner;
  return S_OK;
}
