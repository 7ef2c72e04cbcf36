// KORDlgCombo: a drop-down list of text lines, at most one of them selected.
// Lines count from 0; -1 stands for no selection. Ownership as for every
// dialog (KORDialog.h); not thread-safe.
#pragma once

#include <vector>

#include "KORDialog.h"

class KOR_EXPORT KORDlgCombo : public KORDialog {
  KOR_DECLARE_CLASS(KORDlgCombo)
 public:
  KORDlgCombo(KORDialog* parent, const KORString& name, int style = 0);

  // Sent when the selection changes by the user, or by SetSelect with notify 1.
  static KORNotification* GetComboSelectNotification();

  // Appends a line.
  void SetLine(const KORUnicodeString& line) { _lines.push_back(line); }
  // Removes every line and the selection.
  void ClearLine();
  int GetLineCount() const { return static_cast<int>(_lines.size()); }
  // The line at `index`; empty out of range.
  KORUnicodeString GetLine(int index) const;

  // Selects line `index` (-1: none); an index out of range changes nothing
  // and sends nothing. With `notify` 1 the select notification is sent.
  void SetSelect(int index, int notify = 1);
  int GetSelect() const { return _selected; }

  void SetVisibleTextWidth(int characters) { _visibleTextWidth = characters; }
  int GetVisibleTextWidth() const { return _visibleTextWidth; }

  // The user picks line `index`: as SetSelect with notification. E_FAIL, and
  // nothing changes, when the combo is not sensitive or has no such line. The
  // combo may be gone when this returns.
  HRESULT UserSelect(int index);

 protected:
  ~KORDlgCombo() override = default;

 private:
  std::vector<KORUnicodeString> _lines;
  int _selected = -1;
  int _visibleTextWidth = 0;
};
