// KORDlgIconBox: a toolbar box of icons, one of which is selected. An icon is
// known by its name (one line per icon). Ownership as for every dialog
// (KORDialog.h); not thread-safe.
#pragma once

#include <vector>

#include "KORDialog.h"

class KOR_EXPORT KORDlgIconBox : public KORDialog {
  KOR_DECLARE_CLASS(KORDlgIconBox)
 public:
  KORDlgIconBox(KORDialog* parent, const KORString& name, int style = 0);

  // Sent when the selection changes by the user, or by SetSelect with notify 1.
  static KORNotification* GetIconBoxSelectNotification();

  // Appends an icon line.
  void SetLine(const KORString& icon) { _lines.push_back(icon); }
  void ClearLine();
  const std::vector<KORString>& GetLines() const { return _lines; }

  // Selects the icon named `icon`. The name is kept even when no line holds
  // it (the box's icons may come from elsewhere); GetSelectIndex tells. With
  // `notify` 1 the select notification is sent.
  void SetSelect(const KORString& icon, int notify = 1);
  // The selected icon's name; empty when none is selected.
  const KORString& GetSelect() const { return _selected; }
  // The line of the selected icon, from 0; -1 when no line holds it.
  int GetSelectIndex() const;

  // The user picks the icon: as SetSelect with notification. E_FAIL, and
  // nothing changes, when the box is not sensitive.
  HRESULT UserSelect(const KORString& icon);

 protected:
  ~KORDlgIconBox() override = default;

 private:
  std::vector<KORString> _lines;
  KORString _selected;
};
