// PELMWebTraceDialog: the trace dialog, where the user decides what the trace
// facility (PELMWebTrace) writes, and the registry of its items. It lists one
// line (PELMWebTraceItem) per item name traced so far, in the order of their
// first use; two automatic settings say how new items start (selected or
// not, and their priority); the whole state is saved to, and read back from,
// the settings file PELMARWebViewerTrace.xml in the folder named by
// "KORUserSettingPath" (the settings folder when the variable is unset or
// empty):
//
//   <PELMARWebViewerTrace AutoSelect="no" AutoPriority="1">
//     <PELMWebSelector Selected="yes" Priority="3"/>
//   </PELMARWebViewerTrace>
//
// Ownership as for every dialog (KORDialog.h): its parent document owns it;
// closing it only hides it. Thread-safe: GetItem finds a known item without
// a lock; making an item, the item list, SelectAll, UnselectAll, Save and the
// user's actions take the dialog's lock, so that modules may trace from any
// thread.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

#include "KORDlgDialog.h"
#include "KORHashDico.h"
#include "KORLightXmlElement.h"
#include "KORRawCollPV.h"
#include "KORUnicodeString.h"
#include "PELMWebTraceItemIndex.h"

class KORDlgCheckButton;
class KORDlgContainer;
class KORDlgFrame;
class KORDlgPushButton;
class KORDlgSpinner;
class PELMWebTraceItem;

class PELMWEB_EXPORT PELMWebTraceDialog final : public KORDlgDialog {
  KOR_DECLARE_CLASS(PELMWebTraceDialog)
 public:
  static constexpr int kStyle = 0x10000000;
  static constexpr int kFrameStyle = 0x80000;
  static constexpr int kSpinnerStyle = 0x40000;
  // The settings file's name, its root element and the variable naming its
  // folder.
  static constexpr const char* kSettingsFileName = "PELMARWebViewerTrace.xml";
  static constexpr const char* kSettingsRoot = "PELMARWebViewerTrace";
  static constexpr const char* kSettingsPathVariable = "KORUserSettingPath";
  // The largest settings file read; a larger one is ignored (the defaults).
  static constexpr long long kMaxSettingsBytes = 4 << 20;

  // The dialog (hidden) under `parent`, with the settings of the settings
  // file when it can be read.
  explicit PELMWebTraceDialog(KORDialog* parent);

  // The item `name`, made on first use with the automatic settings, then
  // those the settings file records for it (borrowed; it lives as long as the
  // dialog).
  PELMWebTraceItem* GetItem(const KORUnicodeString& name);
  // The number of items, and the item at `position` (from 1, in the order of
  // their making; null out of range).
  int GetItemCount();
  PELMWebTraceItem* GetItemAt(int position);

  void SelectAll();
  void UnselectAll();
  // Writes the settings file: the automatic settings and every item whose
  // name XML can hold, in item order. The file is replaced whole or left as it
  // was. S_OK; E_FAIL when it could not be written (the user is not told).
  HRESULT Save();

  bool IsAutoSelect() const { return _autoSelect; }
  int GetAutoPriority() const { return _autoPriority; }

  // The settings file's path: "KORUserSettingPath" (else the settings
  // folder) + "/" + kSettingsFileName; empty when there is no folder.
  static KORUnicodeString GetSettingsPath();
  // Reads the settings file into `settings` as every settings file is read
  // (KORReadSettingsFile); false (and `settings` empty) when it is missing,
  // empty, larger than kMaxSettingsBytes, unreadable, or not a regular file
  // (a FIFO is refused, never waited on; a symbolic link is not followed).
  static bool ReadSettings(const KORUnicodeString& path, KORLightXmlElement& settings);

  // "PELMWebTraceDialog", then the base dialog's chain.
  KORString GetResourceFilename(int index) const override;

 protected:
  ~PELMWebTraceDialog() override;

 private:
  void OnClose(KORCommand* sender, KORNotification* notification, void* data);
  void OnSelectAll(KORCommand* sender, KORNotification* notification, void* data);
  void OnUnselectAll(KORCommand* sender, KORNotification* notification, void* data);
  void OnSave(KORCommand* sender, KORNotification* notification, void* data);
  void OnAutoSelectModified(KORCommand* sender, KORNotification* notification, void* data);
  void OnAutoPriorityModified(KORCommand* sender, KORNotification* notification, void* data);
  void ApplySettings(PELMWebTraceItem* item, const KORUnicodeString& name) const;

  std::recursive_mutex _lock;
  KORHashDico _itemDico{10};
  PELMWebTraceItemIndex _itemIndex;  // the same items, found without the lock
  KORRawCollPV _itemList;
  KORLightXmlElement _settings;
  // The first child of the settings root of each name, so that making an
  // item does not walk the whole file.
  std::unordered_map<std::u16string, const KORLightXmlElementItf*> _settingsByName;
  int _autoPriority = 1;
  bool _autoSelect = false;
  KORDlgFrame* _buttonsFrame = nullptr;  // the widgets are children, borrowed
  KORDlgPushButton* _unselectAllButton = nullptr;
  KORDlgPushButton* _selectAllButton = nullptr;
  KORDlgCheckButton* _autoSelectButton = nullptr;
  KORDlgSpinner* _autoPrioritySpinner = nullptr;
  KORDlgPushButton* _saveButton = nullptr;
  KORDlgContainer* _itemsContainer = nullptr;
  KORDlgFrame* _itemsFrame = nullptr;
};
