// KORDlgSeparator: a separating line between widgets. Ownership as for every dialog (KORDialog.h); not
// thread-safe.
#pragma once

#include "KORDialog.h"

class KOR_EXPORT KORDlgSeparator : public KORDialog {
  KOR_DECLARE_CLASS(KORDlgSeparator)
 public:
  KORDlgSeparator(KORDialog* parent, const KORString& name, int style = 0);

 protected:
  ~KORDlgSeparator() override = default;
};
