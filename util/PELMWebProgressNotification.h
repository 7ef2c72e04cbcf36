// PELMWebProgressNotification: what travels with the "PELMWEB_PROGRESS"
// event that long work (a model download, a translation service call, an
// archive written or read, a document type loaded) dispatches as it goes.
//
// Counts are in bytes; a total is -1 while it is not known. Work that goes
// through files also counts them (-1 when it does not, or does not know how
// many there are). The last notification of a piece of work says it has
// finished, whether it succeeded or not.
//
// A listener may cancel the work: it then stops at its next step and fails
// with its own "cancelled" error. Reference counted; not thread-safe (each
// notification belongs to the thread that dispatches it).
#pragma once

#include <cstdint>
#include <string>

#include "KORNotification.h"
#include "KORTypes.h"

class PELMWEB_EXPORT PELMWebProgressNotification : public KORNotification {
  KOR_DECLARE_CLASS(PELMWebProgressNotification)
 public:
  PELMWebProgressNotification(const char* operation, const std::string& subject);

  // What is being done: "download", "translation", "pack", "unpack",
  // "load", or a host's own word for its own work.
  const char* GetOperation() const { return _operation; }
  // What it is done to (an address, a file name, a document type); UTF-8,
  // may be empty.
  const std::string& GetSubject() const { return _subject; }

  std::int64_t GetDone() const { return _done; }
  std::int64_t GetTotal() const { return _total; }
  std::int64_t GetFilesDone() const { return _filesDone; }
  std::int64_t GetFilesTotal() const { return _filesTotal; }
  // Bytes a second since the work began (0 until there is a measure).
  double GetBytesPerSecond() const { return _bytesPerSecond; }
  // Seconds since the work began.
  double GetSeconds() const { return _seconds; }
  // True in the last notification of the work.
  bool IsFinished() const { return _finished; }
  // In the last notification: true when the work did all it had to.
  bool Succeeded() const { return _succeeded; }

  // Asks the work to stop; it cannot be taken back.
  void Cancel() { _cancelled = true; }
  bool IsCancelled() const { return _cancelled; }

 protected:
  ~PELMWebProgressNotification() override;

 private:
  friend class PELMWebProgress;

  const char* _operation;
  std::string _subject;
  std::int64_t _done = 0;
  std::int64_t _total = -1;
  std::int64_t _filesDone = -1;
  std::int64_t _filesTotal = -1;
  double _bytesPerSecond = 0;
  double _seconds = 0;
  bool _finished = false;
  bool _succeeded = false;
  bool _cancelled = false;
};
