// The load-time registration of the library's components: one row per class
// and interface it implements, recorded with the framework when the library
// is loaded. Each subsystem adds its rows here, so that the whole table
// stands in one place.
#include "KORFactoryPELMWebScriptableViewer.h"
#include "KORFactoryPELMWebViewCmd.h"
#include "KORICreateInstance.h"
#include "KORIWebCommand.h"
#include "KORIWebEventManager.h"
#include "KORIWebScript.h"
#include "KORMetaClass.h"
#include "PELMWebCmdManager.h"
#include "PELMWebEventManager.h"
#include "PELMWebScriptableViewer.h"
#include "PELMWebViewCmd.h"
// Units settings.
#include "KORFactoryPELMWebUnitsSettings.h"
#include "KORIWebSettings.h"
#include "PELMWebUnitsSettings.h"
// Selection.
#include "KORIWebGeoVisu.h"
#include "KORIWebPathElementUtils.h"
#include "KORIWebSelector.h"
#include "PELMWebModelForRep.h"
#include "PELMWebPathElementUtils.h"
#include "PELMWebSelector.h"

namespace {

struct PELMWebRegistrationRow {
  KORMetaClass* (*classMeta)();
  KORMetaClass* (*interfaceMeta)();
  KORTieCreator creator;
};

// Class, interface, adapter creation entry.
const PELMWebRegistrationRow kRows[] = {
    {&KORFactoryPELMWebScriptableViewer::MetaObject, &KORICreateInstance::MetaObject,
     &CreateTIEKORICreateInstanceKORFactoryPELMWebScriptableViewer},
    {&PELMWebScriptableViewer::MetaObject, &KORIWebScript::MetaObject, &CreateTIEKORIWebScriptPELMWebScriptableViewer},
    {&PELMWebEventManager::MetaObject, &KORIWebEventManager::MetaObject,
     &CreateTIEKORIWebEventManagerPELMWebEventManager},
    // The view command that the "Rendering" and "PredefinedViews" script
    // elements start, built into the library.
    {&KORFactoryPELMWebViewCmd::MetaObject, &KORICreateInstance::MetaObject,
     &CreateTIEKORICreateInstanceKORFactoryPELMWebViewCmd},
    {&PELMWebViewCmd::MetaObject, &KORIWebCommand::MetaObject, &CreateTIEKORIWebCommandPELMWebViewCmd},
    // Units settings.
    {&KORFactoryPELMWebUnitsSettings::MetaObject, &KORICreateInstance::MetaObject,
     &CreateTIEKORICreateInstanceKORFactoryPELMWebUnitsSettings},
    {&PELMWebUnitsSettings::MetaObject, &KORIWebSettings::MetaObject, &CreateTIEKORIWebSettingsPELMWebUnitsSettings},
    // Selection: the stand-in model object, the selector, the path texts.
    {&PELMWebModelForRep::MetaObject, &KORIWebGeoVisu::MetaObject, &CreateTIEKORIWebGeoVisuPELMWebModelForRep},
    {&PELMWebSelector::MetaObject, &KORIWebSelector::MetaObject, &CreateTIEKORIWebSelectorPELMWebSelector},
    {&PELMWebPathElementUtils::MetaObject, &KORIWebPathElementUtils::MetaObject,
     &CreateTIEKORIWebPathElementUtilsPELMWebPathElementUtils},
};

struct PELMWebRegistrar {
  PELMWebRegistrar() {
    // Meta classes without an interface of their own, made at load time.
    PELMWebCmdManager::MetaObject();
    for (const PELMWebRegistrationRow& row : kRows)
      if (row.classMeta && row.interfaceMeta && row.creator)
        KORFillDictionary(row.classMeta(), row.interfaceMeta(), row.creator, nullptr, 1);
  }
};

const PELMWebRegistrar registrar;

}  // namespace
