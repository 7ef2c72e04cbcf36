// Where the container's plug-ins come from and where they are installed, as
// the "container" and "run" subcommands both need them.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "KORInstallTree.h"

#ifndef PELMWEB_BUILD_CONTAINER_PLUGIN_DIR
#define PELMWEB_BUILD_CONTAINER_PLUGIN_DIR ""
#endif
#ifndef PELMWEB_INSTALL_CONTAINER_PLUGIN_DIR
#define PELMWEB_INSTALL_CONTAINER_PLUGIN_DIR ""
#endif

#ifndef PELMWEB_CONTAINER_PLUGIN_DIR_FROM_LIB
#define PELMWEB_CONTAINER_PLUGIN_DIR_FROM_LIB ""
#endif

// The plug-ins the project builds: an installed tree's own, beside its
// libraries wherever the tree was moved; else the build tree's folder (an
// uninstalled tool); else the folder the tree was installed with.
inline std::string DefaultPluginFolder() {
  if (std::string installed = KORInstalledFolder(PELMWEB_CONTAINER_PLUGIN_DIR_FROM_LIB); !installed.empty())
    return installed;
  struct stat info {};
  const std::string built = PELMWEB_BUILD_CONTAINER_PLUGIN_DIR;
  if (!built.empty() && ::stat(built.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return built;
  return PELMWEB_INSTALL_CONTAINER_PLUGIN_DIR;
}

// The viewer installation a separate container installs plug-ins into:
// $XDG_DATA_HOME/pelmweb/viewer, else ~/.local/share/pelmweb/viewer.
inline std::string DefaultInstallFolder() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return std::string(data) + "/pelmweb/viewer";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.local/share/pelmweb/viewer";
}
