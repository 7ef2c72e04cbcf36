/*
 * Builds the trace dialog and keeps the registry of trace items behind it. The constructor reads
 * the settings file once, indexes its children by name and lays out the controls; from then on
 * each new item name passes through GetItem, which starts the item from the automatic settings and
 * then lets the recorded ones override them. The item list, the dictionary and the two automatic
 * settings are shared between tracing threads and the user's callbacks under one lock, while a
 * second index answers repeated lookups without it. Save turns the current state back into the
 * same XML that the constructor reads.
 */
#include "PELMWebTraceDialog.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "KORDlgCheckButton.h"
#include "KORDlgContainer.h"
#include "KORDlgFrame.h"
#include "KORDlgPushButton.h"
#include "KORDlgSpinner.h"
#include "KORFile.h"
#include "KORLightXmlInputStreamBuffer.h"
#include "KORLightXmlOutputStreamBuffer.h"
#include "KORLightXmlParser.h"
#include "KORMsgCatalog.h"
#include "KORSystem.h"
#include "KORUserFiles.h"
#include "PELMWebTrace.h"
#include "PELMWebTraceItem.h"

KOR_IMPLEMENT_CLASS(PELMWebTraceDialog, KORTypeOfClassImplementation, KORDlgDialog, "KORNull")

namespace {

// Tab attachment modes of the layout.
constexpr int kAttachSide = 1;      // to the frame's side along the tab
constexpr int kAttachAfter = 2;     // after the child named before
constexpr int kAttachOpposite = 3;  // to the frame's opposite side

// Taken by value because ToLower changes the string itself. Anything but "yes" in some letter
// case, an empty value included, counts as no.
bool IsYes(KORUnicodeString value) { return value.ToLower() == "yes"; }

KORUnicodeString YesNo(bool flag) { return flag ? "yes" : "no"; }

KORUnicodeString Decimal(int value) {
  KORUnicodeString text;
  text.BuildFromNum(value, "%d");
  return text;
}

// Gives `widget` its text from the dialog's catalog, by its name.
void SetCatalogTitle(const KORMsgCatalog& catalog, KORDialog* widget) {
  // A widget whose name has no entry in the catalog keeps the title it has.
  if (catalog.HasKey(widget->GetName())) widget->SetTitle(catalog.GetCatalogMsg(widget->GetName()));
}

// True when an element of that name can be written as XML.
bool IsXmlName(const KORUnicodeString& name) {
  // The trial goes through the same writer that Save uses for the whole document, so a name
  // accepted here is judged by the rules that apply there.
  KORLightXmlOutputStreamBuffer scratch;
  return KORLightXmlParser::GetXml(KORLightXmlElement(name), scratch) != 0;
}

}  // namespace

PELMWebTraceDialog::PELMWebTraceDialog(KORDialog* parent) : KORDlgDialog(parent, "PELMWebTraceDialog", kStyle) {
  ReadSettings(GetSettingsPath(), _settings);
  // The map holds pointers into _settings, so _settings must not be reset or changed once it is
  // filled. Only the constructor writes to it.
  KORLightXmlPosition position = _settings.GetChildren();
  while (const KORLightXmlElementItf* child = _settings.GetChild(position))
    _settingsByName.try_emplace(child->GetName().Units(), child);  // the first of a name counts
  KORMsgCatalog catalog;
  catalog.LoadMsgCatalog("PELMWebTraceDialog");
  SetCatalogTitle(catalog, this);

  _buttonsFrame = new KORDlgFrame(this, "PELMWebTraceDialogButtonsFrame", kFrameStyle);
  _unselectAllButton = new KORDlgPushButton(_buttonsFrame, "PELMWebTraceDialogButtonUnselectAll");
  _selectAllButton = new KORDlgPushButton(_buttonsFrame, "PELMWebTraceDialogButtonSelectAll");
  _autoSelectButton = new KORDlgCheckButton(_buttonsFrame, "PELMWebTraceDialogButtonAutoSelect");
  _autoSelect = IsYes(_settings.GetAttributeValue("AutoSelect"));
  _autoSelectButton->SetState(_autoSelect ? KORDlgCheck : KORDlgUncheck, 0);

  _autoPrioritySpinner = new KORDlgSpinner(_buttonsFrame, "PELMWebTraceDialogSpinnerAutoPriority", kSpinnerStyle);
  PELMWebTraceItem::SetUpPrioritySpinner(_autoPrioritySpinner);
  const KORUnicodeString autoPriority = _settings.GetAttributeValue("AutoPriority");
  // Without an AutoPriority attribute new items start from 1. Whatever was read passes through
  // ToPriority, and the spinner is then set from the result, so that it shows the value GetItem
  // will use.
  int value = 1;
  if (!autoPriority.IsEmpty()) (void)autoPriority.ConvertToNum(&value, "%d");
  _autoPriority = PELMWebTraceItem::ToPriority(value);
  _autoPrioritySpinner->SetValue(_autoPriority, 0);

  _saveButton = new KORDlgPushButton(_buttonsFrame, "PELMWebTraceDialogButtonSave");
  _itemsContainer = new KORDlgContainer(this, "PELMWebTraceDialogItemsContainer");
  _itemsContainer->SetRectDimensions(1, 1, 300, 200);
  _itemsFrame = new KORDlgFrame(_itemsContainer, "PELMWebTraceDialogItemsFrame", kFrameStyle);
  for (KORDialog* widget : std::initializer_list<KORDialog*>{_unselectAllButton, _selectAllButton, _autoSelectButton,
                                                             _autoPrioritySpinner, _saveButton})
    SetCatalogTitle(catalog, widget);

  // The buttons frame above the items, both from the left side to the right;
  // the five controls side by side in the buttons frame.
  SetVerticalAttachment(1, kAttachSide, {_buttonsFrame});
  SetVerticalAttachment(1, kAttachAfter, {_buttonsFrame, _itemsContainer});
  SetHorizontalAttachment(1, kAttachSide, {_buttonsFrame, _itemsContainer});
  SetHorizontalAttachment(2, kAttachOpposite, {_buttonsFrame, _itemsContainer});
  _buttonsFrame->SetHorizontalAttachment(
      1, kAttachAfter, {_unselectAllButton, _selectAllButton, _autoSelectButton, _autoPrioritySpinner, _saveButton});

  // The callbacks are added last, after the check button and the spinner have their starting
  // states, so setting those states cannot run the handlers below.
  AddAnalyseNotificationCB(this, GetWindowCloseNotification(), &PELMWebTraceDialog::OnClose, nullptr);
  AddAnalyseNotificationCB(this, GetDialogCloseNotification(), &PELMWebTraceDialog::OnClose, nullptr);
  AddAnalyseNotificationCB(_unselectAllButton, KORDlgPushButton::GetPushButtonActivateNotification(),
                           &PELMWebTraceDialog::OnUnselectAll, nullptr);
  AddAnalyseNotificationCB(_selectAllButton, KORDlgPushButton::GetPushButtonActivateNotification(),
                           &PELMWebTraceDialog::OnSelectAll, nullptr);
  AddAnalyseNotificationCB(_saveButton, KORDlgPushButton::GetPushButtonActivateNotification(),
                           &PELMWebTraceDialog::OnSave, nullptr);
  AddAnalyseNotificationCB(_autoSelectButton, KORDlgCheckButton::GetCheckModifyNotification(),
                           &PELMWebTraceDialog::OnAutoSelectModified, nullptr);
  AddAnalyseNotificationCB(_autoPrioritySpinner, KORDlgSpinner::GetSpinnerModifyNotification(),
                           &PELMWebTraceDialog::OnAutoPriorityModified, nullptr);
}

// The trace facility is told from the destructor's body, while the members, the lock and the item
// index among them, still exist.
PELMWebTraceDialog::~PELMWebTraceDialog() { PELMWebTrace::DialogGone(this); }

KORUnicodeString PELMWebTraceDialog::GetSettingsPath() {
  KORUnicodeString folder;
  const char* variable = KORGetEnv(kSettingsPathVariable);
  if (variable != nullptr && *variable != '\0')
    folder = variable;
  else
    folder = KORGetSettingsFolder();
  // An empty folder gives an empty path, which ReadSettings and Save both turn into a failure. The
  // check also guarantees that back() below has a character to look at.
  if (folder.IsEmpty()) return folder;
  const std::string text = folder.ToUTF8();
  // Exactly one slash is wanted before the file name: "/tmp" and "/tmp/" both give
  // "/tmp/PELMARWebViewerTrace.xml".
  if (text.back() != '/') folder += "/";
  return folder + kSettingsFileName;
}

bool PELMWebTraceDialog::ReadSettings(const KORUnicodeString& path, KORLightXmlElement& settings) {
  // Cleared before anything can fail, so that an early return leaves no content from a former use.
  settings.Reset();
  if (path.IsEmpty()) return false;
  // Read as every settings file is: a FIFO or a device planted at the name
  // is refused, never waited on.
  std::string bytes;
  if (KORReadSettingsFile(path.ConvertToChar(), kMaxSettingsBytes, bytes) != S_OK || bytes.empty()) return false;
  // The cast to int cannot overflow, since the read is limited to kMaxSettingsBytes, 4194304
  // bytes.
  KORLightXmlInputStreamBuffer input(bytes.data(), static_cast<int>(bytes.size()));
  return KORLightXmlParser::Parse(input, settings) != 0;
}

KORString PELMWebTraceDialog::GetResourceFilename(int index) const {
  // This class takes index 0 and shifts the base chain by one: index 2 here asks the base dialog
  // for its index 1.
  return index == 0 ? KORString("PELMWebTraceDialog") : KORDlgDialog::GetResourceFilename(index - 1);
}

// Works in two stages: a lookup without the lock for names already known, then, under the lock, a
// second lookup and the making of the item. Gives null when the items frame does not exist yet.
PELMWebTraceItem* PELMWebTraceDialog::GetItem(const KORUnicodeString& name) {
  // Every message asks for its item: a known one is found without the lock.
  if (PELMWebTraceItem* known = _itemIndex.Find(name.Units())) return known;
  const std::lock_guard<std::recursive_mutex> guard(_lock);
  // The caller's string is not touched (its text cache is not thread-safe).
  const std::string key = name.ToUTF8();
  // Looked up again because another thread may have made the item between the first lookup and the
  // taking of the lock. Without this the same name could get two lines.
  if (void* found = _itemDico.Locate(key.c_str())) return static_cast<PELMWebTraceItem*>(found);
  if (_itemsFrame == nullptr) return nullptr;
  auto* item = new PELMWebTraceItem(_itemsFrame, name);  // the items frame's
  // The automatic settings go first and the recorded ones second, so the file wins. With
  // AutoSelect "yes" and AutoPriority 1, a child with Selected="no" and Priority="3" leaves the
  // item unselected at priority 3.
  item->SetPriority(_autoPriority);
  if (_autoSelect) item->SetSelected(true);
  ApplySettings(item, name);
  _itemDico.Insert(key.c_str(), item);
  // Added only once the item has its priority and selection: from here on other threads can find
  // it without waiting for the lock.
  _itemIndex.Add(name.Units(), item);
  // One attachment per new line, below the line before it: adding an item
  // never lays the others out again.
  auto* previous = static_cast<PELMWebTraceItem*>(_itemList[_itemList.Size()]);
  // Appended after `previous` was read. Positions count from 1, so Size() was still the position
  // of the last line, or 0 for an empty list, which gives null.
  _itemList.Append(item);
  // The first line is anchored to the frame's sides; each later one hangs below its predecessor.
  // With items A, B and C the attachments are A to the side, B after A, C after B.
  if (previous == nullptr) {
    _itemsFrame->SetHorizontalAttachment(1, kAttachSide, {item});
    _itemsFrame->SetVerticalAttachment(1, kAttachSide, {item});
  } else {
    _itemsFrame->SetVerticalAttachment(1, kAttachAfter, {previous, item});
  }
  return item;
}

// Looks the name up in the settings as they were read at construction; a later Save does not
// change what new items get here. A name without a record keeps the automatic settings.
void PELMWebTraceDialog::ApplySettings(PELMWebTraceItem* item, const KORUnicodeString& name) const {
  const auto found = _settingsByName.find(name.Units());
  if (found == _settingsByName.end()) return;
  const KORLightXmlElementItf* child = found->second;
  KORUnicodeString selected = child->GetAttributeValue("Selected");
  selected.ToLower();
  // Any other value, or none, leaves the selection as GetItem set it.
  if (selected == "yes")
    item->SetSelected(true);
  else if (selected == "no")
    item->SetSelected(false);
  // Starts at 0, outside the valid range, so that a child without a usable Priority leaves the
  // automatic priority in place.
  int priority = 0;
  (void)child->GetAttributeValue("Priority").ConvertToNum(&priority, "%d");
  item->SetPriority(priority);  // ignores values outside 1 to 9
}

int PELMWebTraceDialog::GetItemCount() {
  const std::lock_guard<std::recursive_mutex> guard(_lock);
  return _itemList.Size();
}

// Nothing here removes an item from the list, so a position stays valid and keeps its item even if
// other threads add items after GetItemCount was asked.
PELMWebTraceItem* PELMWebTraceDialog::GetItemAt(int position) {
  const std::lock_guard<std::recursive_mutex> guard(_lock);
  return static_cast<PELMWebTraceItem*>(_itemList[position]);
}

// Changes only the items that exist now; how later ones start still depends on _autoSelect.
void PELMWebTraceDialog::SelectAll() {
  const std::lock_guard<std::recursive_mutex> guard(_lock);
  for (int i = 1; i <= _itemList.Size(); ++i) static_cast<PELMWebTraceItem*>(_itemList[i])->SetSelected(true);
}

void PELMWebTraceDialog::UnselectAll() {
  const std::lock_guard<std::recursive_mutex> guard(_lock);
  for (int i = 1; i <= _itemList.Size(); ++i) static_cast<PELMWebTraceItem*>(_itemList[i])->SetSelected(false);
}

// Collects the state under the lock, then builds the XML and replaces the file outside it, so that
// threads making new items do not wait for the disk. Only items in the list are written, not
// records read from the file for names that were not used in this run.
HRESULT PELMWebTraceDialog::Save() {
  KORLightXmlElement root(kSettingsRoot);
  {
    const std::lock_guard<std::recursive_mutex> guard(_lock);
    root.SetAttributeValue("AutoSelect", YesNo(_autoSelect));
    root.SetAttributeValue("AutoPriority", Decimal(_autoPriority));
    for (int i = 1; i <= _itemList.Size(); ++i) {
      const auto* item = static_cast<PELMWebTraceItem*>(_itemList[i]);
      const KORUnicodeString title = item->GetTitle();
      // A name that XML cannot hold would fail the whole file: it is left
      // out instead.
      if (title.IsEmpty() || !IsXmlName(title)) continue;
      // The title becomes the element's name, which is the key under which the constructor indexes
      // it at the next start.
      KORLightXmlElement child(title);
      child.SetAttributeValue("Selected", YesNo(item->IsSelected()));
      child.SetAttributeValue("Priority", Decimal(item->GetPriority()));
      root.AddChild(child);
    }
  }
  KORLightXmlOutputStreamBuffer output;
  // The whole document is built in memory first, so a failure here happens before the existing
  // file is touched.
  if (KORLightXmlParser::GetXml(root, output) == 0) return E_FAIL;
  const std::string path = GetSettingsPath().ToUTF8();
  const std::size_t slash = path.rfind('/');
  // An empty path, from a missing folder, has no slash and ends here.
  if (slash == std::string::npos) return E_FAIL;
  // Splits the path at its last slash: "/a/PELMARWebViewerTrace.xml" gives the folder "/a". A file
  // directly under the root has its slash at 0, where substr would give an empty folder, hence the
  // special case.
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  return KORReplaceFile(folder.c_str(), path.c_str() + slash + 1, output.GetData(), output.GetLength()) >= 0 ? S_OK
                                                                                                             : E_FAIL;
}

void PELMWebTraceDialog::OnClose(KORCommand*, KORNotification*, void*) {
  // Closing only hides: the items and tracing go on.
  SetVisibility(KORDlgHide);
}

void PELMWebTraceDialog::OnSelectAll(KORCommand*, KORNotification*, void*) { SelectAll(); }

void PELMWebTraceDialog::OnUnselectAll(KORCommand*, KORNotification*, void*) { UnselectAll(); }

void PELMWebTraceDialog::OnSave(KORCommand*, KORNotification*, void*) { (void)Save(); }

void PELMWebTraceDialog::OnAutoSelectModified(KORCommand*, KORNotification*, void*) {
  // GetItem reads _autoSelect under the same lock when it makes an item. Existing items are not
  // changed.
  const std::lock_guard<std::recursive_mutex> guard(_lock);
  _autoSelect = _autoSelectButton->IsChecked();
}

void PELMWebTraceDialog::OnAutoPriorityModified(KORCommand*, KORNotification*, void*) {
  const std::lock_guard<std::recursive_mutex> guard(_lock);
  const double typed = _autoPrioritySpinner->GetValue();
  _autoPriority = PELMWebTraceItem::ToPriority(typed);
  // The spinner is rewritten only when the typed value is outside 1 to 9, so 12 is replaced by the
  // priority really in use while 5 is left alone. Written as a negated range so that a NaN, which
  // fails both comparisons, is replaced too.
  if (!(typed >= 1 && typed <= 9)) _autoPrioritySpinner->SetValue(_autoPriority, 0);
}
