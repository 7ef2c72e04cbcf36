// The folders of an installed tree (message catalogs, plug-ins, examples),
// found from the place of the framework's own library rather than from
// paths fixed when it was built, so that a tree installed into one prefix
// and moved as a whole still finds its files.
//
// Thread-safe.
#pragma once

#include <string>

#include "KORTypes.h"

// The folder `relative` (a path relative to the folder that holds the
// framework's library, "../share/pelmweb/catalogs"), when it exists there;
// the empty text when it does not (a build tree, or a tree without it).
KOR_EXPORT std::string KORInstalledFolder(const char* relative);
