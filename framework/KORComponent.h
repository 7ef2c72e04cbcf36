// Making components by class name and loading component libraries.
#pragma once

#include "KORIID.h"
#include "KORTypes.h"

// Makes an object of class `className` through its registered factory (the
// KORICreateInstance of a code extension of that class) and gives its
// interface `iid` through `out` with one reference. Negative, with `out`
// null, when the class has no factory, the factory fails, or the object does
// not answer the interface.
KOR_EXPORT HRESULT KORInstantiateComponent(const char* className, const KORIID& iid, void** out);

// Loads the component library `libraryName` (its static initialisers register
// its components). Only plain file names are accepted (no path separator, no
// ".."): the name is looked for, as given and as "lib<name>.so" and
// "<name>.so", in the folders of the environment variable KOR_PLUGIN_PATH
// (colon-separated) and then in the installation's plug-in folder. Gives the
// library's handle (not to be used further), or null when the name is refused
// or not found or the library does not load. Loading a library twice loads
// it once. The other arguments are kept for the platform's signature.
KOR_EXPORT void* KORGetEntryPoint(const char* libraryName, const char* entryName = nullptr,
                                  const char* reserved = nullptr, int mode1 = 1, int mode2 = 1, int mode3 = 0);
