/*
 * Pairs each widget of a trace line with an atomic copy of its value, so that tracing threads can
 * decide on a message without touching the toolkit. Changes arrive two ways: the setters update
 * widget and copy, while the callbacks carry a user's edit from the widget to the copy. ToPriority
 * keeps edited values in range, and the dialog uses it and SetUpPrioritySpinner for its own
 * spinner as well.
 */
#include "PELMWebTraceItem.h"

#include <cmath>

#include "KORDlgCheckButton.h"
#include "KORDlgSpinner.h"

KOR_IMPLEMENT_CLASS(PELMWebTraceItem, KORTypeOfClassImplementation, KORDlgFrame, "KORNull")

namespace {
// Tab attachment modes of the line: the spinner first, the check box after.
constexpr int kAttachLeft = 1;
constexpr int kAttachAfter = 2;
}  // namespace

PELMWebTraceItem::PELMWebTraceItem(KORDialog* itemsFrame, const KORUnicodeString& name)
    : KORDlgFrame(itemsFrame, KORString(("PELMWebTraceItem_" + name).ConvertToChar()), kStyle) {
  // Child names extend the frame's name: item "Net" gets "PELMWebTraceItem_NetPrioritySpinner".
  const KORString frameName = GetName();
  _prioritySpinner = new KORDlgSpinner(this, frameName + "PrioritySpinner", kSpinnerStyle);
  SetUpPrioritySpinner(_prioritySpinner);
  _prioritySpinner->SetValue(kMinPriority, 0);
  _selectButton = new KORDlgCheckButton(this, frameName + "SelectButton");
  // GetTitle reads the name back from here and the dialog saves it, so another title would change
  // the saved name.
  _selectButton->SetTitle(name);
  _selectButton->SetState(KORDlgUncheck, 0);
  SetHorizontalAttachment(1, kAttachLeft, {_prioritySpinner, _selectButton});
  SetHorizontalAttachment(2, kAttachAfter, {_selectButton});
  AddAnalyseNotificationCB(_selectButton, KORDlgCheckButton::GetCheckModifyNotification(),
                           &PELMWebTraceItem::OnSelectModified, nullptr);
  AddAnalyseNotificationCB(_prioritySpinner, KORDlgSpinner::GetSpinnerModifyNotification(),
                           &PELMWebTraceItem::OnPriorityModified, nullptr);
}

void PELMWebTraceItem::SetSelected(bool selected) {
  if (_selectButton == nullptr) return;
  _selectButton->SetState(selected ? KORDlgCheck : KORDlgUncheck, 0);
  // Relaxed order is enough because no other data is published through the flag. A reader may
  // briefly see a new selection with an old priority.
  _selected.store(selected, std::memory_order_relaxed);
}

void PELMWebTraceItem::SetPriority(int priority) {
  // Rejects instead of clamping, unlike ToPriority: the dialog passes 0 for a missing record, and
  // the present priority must survive that.
  if (priority < kMinPriority || priority > kMaxPriority) return;
  if (_prioritySpinner) _prioritySpinner->SetValue(priority, 0);
  _priority.store(priority, std::memory_order_relaxed);
}

KORUnicodeString PELMWebTraceItem::GetTitle() const {
  return _selectButton ? _selectButton->GetTitle() : KORUnicodeString();
}

KORString PELMWebTraceItem::GetResourceFilename(int index) const {
  return index == 0 ? KORString("PELMWebTraceItem") : KORDlgFrame::GetResourceFilename(index - 1);
}

void PELMWebTraceItem::SetUpPrioritySpinner(KORDlgSpinner* spinner) {
  // Nine values have eight steps between them: 9 - 1 = 8.
  spinner->SetRange(kMinPriority, kMaxPriority, kMaxPriority - kMinPriority, 1);
  spinner->SetFormat("%g");
  spinner->SetVisibleTextWidth(2);
}

// Examples: 0.4 gives 1, 3.7 gives 3, 12 gives 9, and NaN gives 1 because its comparison with the
// minimum is false.
int PELMWebTraceItem::ToPriority(double value) {
  // Compared before the conversion: a huge or undefined value has no int.
  if (!(value >= kMinPriority)) return kMinPriority;
  if (value >= kMaxPriority) return kMaxPriority;
  // Here the value is at least 1 and below 9, so the cast cannot overflow.
  return static_cast<int>(std::trunc(value));
}

void PELMWebTraceItem::OnSelectModified(KORCommand*, KORNotification*, void*) {
  // The check box has already changed; only the copy read by Accepts must follow.
  _selected.store(_selectButton->IsChecked(), std::memory_order_relaxed);
}

void PELMWebTraceItem::OnPriorityModified(KORCommand*, KORNotification*, void*) {
  const double typed = _prioritySpinner->GetValue();
  const int priority = ToPriority(typed);
  // A value out of the range goes back to the bound it passed.
  if (!(typed >= kMinPriority && typed <= kMaxPriority)) _prioritySpinner->SetValue(priority, 0);
  _priority.store(priority, std::memory_order_relaxed);
}
