// PELMWebPluginLoader: fetches plug-ins on demand. A plug-in is an archive
// that the hosting container obtains and installs; installed, it is one or
// more component libraries whose static initialisers register their classes.
// LoadPlugin asks the container for a plug-in over the loopback channel
// (request 25 on the control port), loads the libraries its answer names and
// refreshes the icon list when told to. The loader also keeps the
// process-wide dictionary of which plug-in provides a command, and tells
// whether a plug-in's archive is present in the installation.
//
// Static operations only; the viewer's user-interface thread only (no lock).
// During LoadPlugin window messages are dispatched while the container works.
#pragma once

#include "KORTypes.h"
#include "KORUnicodeString.h"

class PELMWEB_EXPORT PELMWebPluginLoader {
 public:
  // The most libraries one answer may name.
  static constexpr int kMaxLibraryCount = 256;
  // The longest library name accepted, in bytes.
  static constexpr int kMaxLibraryNameBytes = 255;

  PELMWebPluginLoader() = delete;

  // Asks the container for the plug-in `name` and, when `load` is nonzero,
  // loads the libraries it names. S_OK when the container delivered the
  // plug-in (status 1 and a whole, valid answer); E_FAIL for an empty name
  // (nothing is sent), any channel failure, another status, more than
  // kMaxLibraryCount libraries, or a library name that is not a plain file
  // name (a "/", "\", "..", or over kMaxLibraryNameBytes bytes): then nothing
  // is loaded. The closing request is sent whenever the exchange got that
  // far. A library that fails to load does not change the result.
  static HRESULT LoadPlugin(KORUnicodeString name, int load);
  // Why the last LoadPlugin failed, in words ("connection refused on port
  // 4321: no container listens there", "the container on port 4321 answered
  // status 0: the plug-in was not delivered", where its answer broke, ...);
  // empty after one that succeeded.
  static KORUnicodeString GetLastError();

  // Records that `pluginName` provides `commandName` (replacing an earlier
  // entry).
  static void AddCommandPlugin(const KORUnicodeString& commandName, const KORUnicodeString& pluginName);
  // The plug-in recorded for `commandName`: S_OK; E_FAIL with `pluginName`
  // empty when there is none.
  static HRESULT GetCommandPlugin(const KORUnicodeString& commandName, KORUnicodeString& pluginName);

  // S_OK when the plug-in counts as present: its archive
  // "<install folder>/code/bin/Archive_<name>" opens for reading, or the test
  // is skipped (a fully installed viewer, or "PELMARWebRun" naming "bldq",
  // unless "PELMARWebRZVInstall" is "YES"; an empty name). E_FAIL when the
  // archive is missing, and for a name holding "/", "\" or "..".
  static HRESULT CheckPlugin(const KORUnicodeString& name);
};
