// PELMWebScratchFolder: a fresh folder of a process's own under /tmp
// ("/tmp/<prefix>XXXXXX", mode 0700), removed with everything in it when the
// object goes. The folder records its owner (the file "owner": the process
// id and the process's start time, as /proc gives them), so that a folder
// left by an owner that died without removing it (a crash, SIGKILL) is
// recognised as stale: Make first removes the stale folders of the same
// prefix, those of this user whose owner process is gone (a folder of a
// process still running, of another user, without an owner record, or that
// is not a plain folder, is left alone).
//
// Not thread-safe; one object per folder.
#pragma once

#include <string>

#include "KORTypes.h"

class KOR_EXPORT PELMWebScratchFolder {
 public:
  // The name of the owner record in the folder.
  static constexpr const char* kOwnerFile = "owner";

  PELMWebScratchFolder() = default;
  PELMWebScratchFolder(const PELMWebScratchFolder&) = delete;
  PELMWebScratchFolder& operator=(const PELMWebScratchFolder&) = delete;
  // Removes the folder made, if any.
  ~PELMWebScratchFolder();

  // Removes the stale folders of `prefix` (a plain name such as
  // "pelmweb-run-"), then makes a new one, with its owner record. False,
  // with `error` set, when it cannot be made.
  bool Make(const std::string& prefix, std::string& error);
  // The folder made; empty before Make.
  const std::string& GetPath() const { return _path; }

  // Removes the folders "/tmp/<prefix>*" of this user whose owner process is
  // gone; gives how many went. (Make calls it.)
  static int RemoveStale(const std::string& prefix);

 private:
  std::string _path;
};
