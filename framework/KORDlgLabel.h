// KORDlgLabel: a line of text (its title); also used as a spacer. A label
// starts with the text of its name in its parents' resource catalogs, when one
// has it (KORDialog::FindResourceText). Ownership as for every dialog
// (KORDialog.h); not thread-safe.
#pragma once

#include "KORDialog.h"

class KOR_EXPORT KORDlgLabel : public KORDialog {
  KOR_DECLARE_CLASS(KORDlgLabel)
 public:
  KORDlgLabel(KORDialog* parent, const KORString& name, int style = 0);

 protected:
  ~KORDlgLabel() override = default;
};
