// KORDlgMultiList: a list of rows of text cells under column titles, with
// any number of rows selected. Rows and columns count from 0. Ownership as
// for every dialog (KORDialog.h); not thread-safe.
#pragma once

#include <vector>

#include "KORDialog.h"

class KOR_EXPORT KORDlgMultiList : public KORDialog {
  KOR_DECLARE_CLASS(KORDlgMultiList)
 public:
  KORDlgMultiList(KORDialog* parent, const KORString& name, int style = 0);

  // Sent when the selection changes by the user, or by SetSelect with notify 1.
  static KORNotification* GetListSelectNotification();

  // The titles, one per column; their number is the number of columns.
  void SetColumnTitles(const std::vector<KORUnicodeString>& titles) { _titles = titles; }
  const std::vector<KORUnicodeString>& GetColumnTitles() const { return _titles; }
  void SetVisibleColumnCount(int count) { _visibleColumnCount = count; }
  int GetVisibleColumnCount() const { return _visibleColumnCount; }
  // Negative columns are ignored; 0 for a column never set.
  void SetColumnTextWidth(int column, int characters);
  int GetColumnTextWidth(int column) const;
  void SetVisibleLineCount(int count) { _visibleLineCount = count; }
  int GetVisibleLineCount() const { return _visibleLineCount; }

  // Appends a row of cells, one per column.
  void SetLine(const std::vector<KORUnicodeString>& cells) { _rows.push_back(cells); }
  // Removes every row and the selection.
  void ClearLine();
  int GetLineCount() const { return static_cast<int>(_rows.size()); }
  // The cells of `row`; empty out of range.
  std::vector<KORUnicodeString> GetLine(int row) const;
  // The text of one cell; empty out of range.
  KORUnicodeString GetCell(int row, int column) const;

  // Selects exactly `rows` (rows out of range and repeats are dropped; empty
  // selects none), kept in increasing order. With `notify` 1 the select
  // notification is sent.
  void SetSelect(const std::vector<int>& rows, int notify = 1);
  const std::vector<int>& GetSelect() const { return _selected; }
  int GetSelectCount() const { return static_cast<int>(_selected.size()); }

  // The user clicks `row`, which becomes the only selected row, and the
  // notification is sent. E_FAIL, and nothing changes, when the list is not
  // sensitive or has no such row. The list may be gone when this returns.
  HRESULT UserSelect(int row);

 protected:
  ~KORDlgMultiList() override = default;

 private:
  std::vector<KORUnicodeString> _titles;
  std::vector<int> _columnTextWidths;
  int _visibleColumnCount = 0;
  int _visibleLineCount = 0;
  std::vector<std::vector<KORUnicodeString>> _rows;
  std::vector<int> _selected;
};
