// PELMWebTraceItem: one line of the trace dialog, for one item name under
// which modules trace: a check box (the item is traced or not; its title is
// the item name) and a priority spinner (the highest message priority traced,
// 1 to 9). A frame of the toolkit named "PELMWebTraceItem_" + the item name.
//
// Ownership as for every dialog (KORDialog.h): the items frame of the trace
// dialog owns it. The selected flag and the priority may be read from any
// thread (Accepts); everything else belongs to the user-interface thread, or
// to a caller holding the dialog's lock.
#pragma once

#include <atomic>

#include "KORDlgFrame.h"
#include "KORUnicodeString.h"

class KORDlgCheckButton;
class KORDlgSpinner;

class PELMWEB_EXPORT PELMWebTraceItem final : public KORDlgFrame {
  KOR_DECLARE_CLASS(PELMWebTraceItem)
 public:
  static constexpr int kStyle = 0x80000;
  static constexpr int kSpinnerStyle = 0x40000;
  static constexpr int kMinPriority = 1;
  static constexpr int kMaxPriority = 9;

  // The line of item `name` in `itemsFrame`, unselected with priority 1.
  PELMWebTraceItem(KORDialog* itemsFrame, const KORUnicodeString& name);

  // Checks or unchecks the select button and sets the flag.
  void SetSelected(bool selected);
  bool IsSelected() const { return _selected.load(std::memory_order_relaxed); }
  // Sets the spinner and the priority for a value from 1 to 9; other values
  // are ignored.
  void SetPriority(int priority);
  int GetPriority() const { return _priority.load(std::memory_order_relaxed); }
  // The select button's title (the item name); empty without a button.
  KORUnicodeString GetTitle() const;
  // True when a message of `priority` is traced: the item is selected and its
  // priority is `priority` or more.
  bool Accepts(int priority) const { return IsSelected() && GetPriority() >= priority; }

  KORDlgCheckButton* GetSelectButton() const { return _selectButton; }
  KORDlgSpinner* GetPrioritySpinner() const { return _prioritySpinner; }

  // "PELMWebTraceItem", then the base frame's chain.
  KORString GetResourceFilename(int index) const override;

  // Sets a spinner's range, format and width as the trace dialog's spinners
  // have them (1 to 9 by steps of 1, "%g", 2 characters).
  static void SetUpPrioritySpinner(KORDlgSpinner* spinner);
  // A spinner value as a priority: cut to an integer and kept within 1 to 9.
  static int ToPriority(double value);

 protected:
  ~PELMWebTraceItem() override = default;

 private:
  void OnSelectModified(KORCommand* sender, KORNotification* notification, void* data);
  void OnPriorityModified(KORCommand* sender, KORNotification* notification, void* data);

  std::atomic<bool> _selected{false};
  std::atomic<int> _priority{kMinPriority};
  KORDlgSpinner* _prioritySpinner = nullptr;   // a child, borrowed
  KORDlgCheckButton* _selectButton = nullptr;  // a child, borrowed
};
