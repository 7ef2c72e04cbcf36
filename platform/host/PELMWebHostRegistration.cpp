// The load-time registration of the host's components: the customisation
// object's interface and the viewers' letter.
#include "KORIWebCustom.h"
#include "KORIWebLetter.h"
#include "KORMetaClass.h"
#include "PELMWebCustomBase.h"
#include "PELMWebViewerLetter.h"

namespace {

struct PELMWebHostRegistrar {
  PELMWebHostRegistrar() {
    KORFillDictionary(PELMWebCustomBase::MetaObject(), KORIWebCustom::MetaObject(),
                      &CreateTIEKORIWebCustomPELMWebCustomBase, nullptr, 1);
    KORFillDictionary(PELMWebViewerLetter::MetaObject(), KORIWebLetter::MetaObject(),
                      &CreateTIEKORIWebLetterPELMWebViewerLetter, nullptr, 1);
  }
};

const PELMWebHostRegistrar registrar;

}  // namespace
