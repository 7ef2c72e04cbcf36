// KORDlgFrame: a frame grouping child widgets, laid out on a grid or by tab
// attachments. Ownership as for every dialog (KORDialog.h); not
// thread-safe.
#pragma once

#include "KORDialog.h"

class KOR_EXPORT KORDlgFrame : public KORDialog {
  KOR_DECLARE_CLASS(KORDlgFrame)
 public:
  KORDlgFrame(KORDialog* parent, const KORString& name, int style = 0);

 protected:
  ~KORDlgFrame() override = default;
};
