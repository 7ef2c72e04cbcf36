// KORDlgContainer: a scrolling area holding child widgets. Ownership as for every dialog (KORDialog.h); not
// thread-safe.
#pragma once

#include "KORDialog.h"

class KOR_EXPORT KORDlgContainer : public KORDialog {
  KOR_DECLARE_CLASS(KORDlgContainer)
 public:
  KORDlgContainer(KORDialog* parent, const KORString& name, int style = 0);

 protected:
  ~KORDlgContainer() override = default;
};
