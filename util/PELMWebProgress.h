// PELMWebProgress: one piece of long work as it tells listeners how far it
// has come, and the process-wide place where they listen.
//
// Listeners subscribe to the event "PELMWEB_PROGRESS" (EVENT()) with
// Subscribe; each report reaches them as a PELMWebProgressNotification, on
// the thread that does the work, before the work goes on. Reports are spaced
// at least 50 ms apart, except the first and the last (the last says the
// work has finished, and whether it succeeded); listeners of several threads
// are called one at a time.
//
// Work stops at its next report when a listener cancels a notification, or
// when RequestCancel was called (from a signal handler, say); it then fails
// with its own "cancelled" error and keeps nothing half-made.
//
// A PELMWebProgress object belongs to the thread that made it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "KORCallbackManager.h"
#include "KORHttpClient.h"
#include "KORTypes.h"

class PELMWEB_EXPORT PELMWebProgress {
 public:
  static const char* EVENT();

  // Subscribes `function` to the progress events of the process; its
  // `publisher` argument is the PELMWebProgress reporting. Gives the
  // subscription, 0 for an empty function. Safe from any thread, and from a
  // listener.
  static KORCallback Subscribe(KORCallbackFunction function, void* data = nullptr);
  // S_OK, or E_FAIL for a subscription that is not a live one.
  static HRESULT Unsubscribe(KORCallback subscription);

  // Makes every piece of work stop at its next report, until
  // ClearCancelRequest. Async-signal-safe.
  static void RequestCancel() noexcept;
  static void ClearCancelRequest() noexcept;
  static bool CancelRequested() noexcept;

  // Work of `operation` (a word such as "download") on `subject`, with
  // `total` bytes (-1: not known) and `filesTotal` files (-1: not counted).
  // An address given as subject is kept without its user information
  // ("user:password@"): listeners may show or log it.
  PELMWebProgress(const char* operation, std::string subject, std::int64_t total = -1, std::int64_t filesTotal = -1);
  PELMWebProgress(const PELMWebProgress&) = delete;
  PELMWebProgress& operator=(const PELMWebProgress&) = delete;
  // Reports the end, as a failure unless Finish said otherwise.
  ~PELMWebProgress();

  void SetTotal(std::int64_t total) { _total = total; }
  void SetFilesTotal(std::int64_t filesTotal) { _filesTotal = filesTotal; }

  // Reports `done` bytes (and `filesDone` files when not negative); the rate
  // is measured from the start unless `bytesPerSecond` is given (not
  // negative). False when the work must stop; it then stays false.
  bool Report(std::int64_t done, std::int64_t filesDone = -1, double bytesPerSecond = -1);
  // Adds `bytes` to what is done and reports.
  bool Advance(std::int64_t bytes) { return Report(_done + bytes); }
  // True once the work must stop (checked without reporting).
  bool Cancelled() const { return _cancelled || CancelRequested(); }

  // Reports the end now; later reports and the destructor say nothing more.
  void Finish(bool succeeded);

  // A callback for KORHttpClient::SetProgressCallback that reports the
  // answer's bytes, its total and the client's rate through this work.
  KORHttpClient::ProgressCallback HttpCallback();

  const std::string& GetSubject() const { return _subject; }
  const char* GetOperation() const { return _operation; }

 private:
  void Dispatch(bool finished, bool succeeded);

  const char* _operation;
  std::string _subject;
  std::int64_t _total;
  std::int64_t _filesTotal;
  std::int64_t _done = 0;
  std::int64_t _filesDone = -1;
  double _rate = -1;
  std::chrono::steady_clock::time_point _start;
  std::chrono::steady_clock::time_point _lastDispatch;
  bool _dispatched = false;
  bool _finished = false;
  bool _cancelled = false;
};
