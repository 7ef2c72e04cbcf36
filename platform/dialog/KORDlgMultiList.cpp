/*
 * Holds rows of text cells, column widths and a set of selected row indices. Program code and
 * UserSelect both change the selection through SetSelect, which can raise the shared select
 * notification.
 */
#include "KORDlgMultiList.h"

#include <algorithm>

#include "KORDlgNotification.h"

KOR_IMPLEMENT_CLASS(KORDlgMultiList, KORTypeOfClassImplementation, KORDialog, "KORNull")

KORDlgMultiList::KORDlgMultiList(KORDialog* parent, const KORString& name, int style)
    : KORDialog(parent, name, style) {}

KORNotification* KORDlgMultiList::GetListSelectNotification() {
  return KORDlgNotification::Shared("KORDlgListSelectNotification");
}

// Setting a column past the end grows the vector with zeros: setting column 3 first leaves columns
// 0 to 2 at width 0, the same answer GetColumnTextWidth gives for an unknown column.
void KORDlgMultiList::SetColumnTextWidth(int column, int characters) {
  if (column < 0) return;
  if (column >= static_cast<int>(_columnTextWidths.size())) _columnTextWidths.resize(column + 1, 0);
  _columnTextWidths[column] = characters;
}

int KORDlgMultiList::GetColumnTextWidth(int column) const {
  return column >= 0 && column < static_cast<int>(_columnTextWidths.size()) ? _columnTextWidths[column] : 0;
}

void KORDlgMultiList::ClearLine() {
  // Selected indices refer to _rows, so both are emptied together.
  _rows.clear();
  _selected.clear();
}

std::vector<KORUnicodeString> KORDlgMultiList::GetLine(int row) const {
  return row >= 0 && row < GetLineCount() ? _rows[row] : std::vector<KORUnicodeString>();
}

KORUnicodeString KORDlgMultiList::GetCell(int row, int column) const {
  if (row < 0 || row >= GetLineCount() || column < 0 || column >= static_cast<int>(_rows[row].size())) return {};
  return _rows[row][column];
}

// Drops rows out of range, then sorts and removes duplicates: with five rows, {3, 9, 1, 3} becomes
// {1, 3}.
void KORDlgMultiList::SetSelect(const std::vector<int>& rows, int notify) {
  std::vector<int> selected;
  for (int row : rows) {
    if (row >= 0 && row < GetLineCount()) selected.push_back(row);
  }
  std::sort(selected.begin(), selected.end());
  selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
  _selected = std::move(selected);
  if (notify) Notify(GetListSelectNotification());
}

HRESULT KORDlgMultiList::UserSelect(int row) {
  if (!IsEffectivelySensitive() || row < 0 || row >= GetLineCount()) return E_FAIL;
  SetSelect({row}, 1);
  return S_OK;
}
