// KORDlgDocument: the dialog of a viewer application's main window document;
// the host's main document derives from it. Besides being a dialog it is a
// publisher: modules subscribe to its events through its callback manager.
// Ownership as for every dialog (KORDialog.h); not thread-safe.
#pragma once

#include "KORCallbackManager.h"
#include "KORDialog.h"

class KOR_EXPORT KORDlgDocument : public KORDialog {
  KOR_DECLARE_CLASS(KORDlgDocument)
 public:
  explicit KORDlgDocument(KORDialog* parent = nullptr, const KORString& name = "KORDlgDocument", int style = 0);

  // The publisher of the document's events; owned by the document, never null.
  KORCallbackManager* GetCallbackManager() { return &_callbacks; }

 protected:
  ~KORDlgDocument() override = default;

 private:
  KORCallbackManager _callbacks;
};
