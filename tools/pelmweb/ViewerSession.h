// ViewerSession: the container side of a viewer process of the tool (the
// "run" and "serve" subcommands): the viewer installation plug-ins are
// installed into, the plug-in search path, the viewer thread's message
// endpoint, and either an embedded container simulator (a process of its
// own, serving the shipped plug-ins into a fresh installation removed at
// the end, and ending with this process whatever ends it; the folders of
// runs that died without removing theirs go at the next start) or the ports
// of a separate container already listening.
//
// Start and Stop run on the viewer's thread (the one whose id the embedded
// container wakes); not thread-safe.
#pragma once

#include <string>
#include <thread>

#include "PELMWebContainerProcess.h"
#include "PELMWebScratchFolder.h"

class PELMWebCustomBase;

class ViewerSession {
 public:
  struct Options {
    // The ports of a separate container; 0 and 0: an embedded one.
    int controlPort = 0;
    int processPort = 0;
    std::string plugins;        // the plug-ins served (default: the shipped ones)
    std::string installFolder;  // default: a fresh one (embedded), the shared one (separate)
    std::string containerLog;   // a separate container's exchange log
    int exitCode = 0;           // what the embedded container ends the viewer with
  };

  ViewerSession() = default;
  ViewerSession(const ViewerSession&) = delete;
  ViewerSession& operator=(const ViewerSession&) = delete;
  // Stops the embedded container and removes the scratch folder.
  ~ViewerSession();

  // Makes the installation, sets KOR_PLUGIN_PATH, opens the thread's
  // endpoint and starts the embedded container when no ports are given.
  // False, with the reason in `error`, when one of them fails.
  bool Start(const Options& options, std::string& error);
  // Hands the ports and the installation to the host's customisation object.
  void Configure(PELMWebCustomBase* custom) const;
  // Ends the embedded container, so that all it logged and posted is out.
  void Stop();
  // Once the container has stopped and its log is read: removes the
  // installation and the scratch folder on a thread of its own (the
  // libraries loaded from it stay mapped), done by the time this object
  // goes.
  void RemoveScratch();

  bool IsEmbedded() const { return _embedded; }
  int GetControlPort() const { return _controlPort; }
  int GetProcessPort() const { return _processPort; }
  const std::string& GetInstallFolder() const { return _installFolder; }
  // The exchange log to read into a report; empty when there is none.
  const std::string& GetLogPath() const { return _logPath; }

 private:
  bool _embedded = true;
  PELMWebScratchFolder _scratchFolder;  // the embedded container's folder, removed at the end
  std::string _scratch;                 // its path
  std::string _installFolder;
  std::string _logPath;
  int _controlPort = 0;
  int _processPort = 0;
  PELMWebContainerProcess _container;
  std::thread _removal;  // the scratch folder's removal (RemoveScratch)
};
