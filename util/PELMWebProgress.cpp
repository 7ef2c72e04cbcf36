#include "PELMWebProgress.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "KORPtr.h"
#include "PELMWebProgressNotification.h"

namespace {

// Least time between two dispatches from Report; the first report and the closing notification do
// not wait for it.
constexpr auto kSpacing = std::chrono::milliseconds(50);

// Shared by all operations and set until ClearCancelRequest. Relaxed access is enough, as no other
// data is published through it.
std::atomic<bool> cancelRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "RequestCancel must be usable in a signal handler");

// The subscriptions of the process and the lock that makes their dispatch
// one at a time. Recursive: a listener may subscribe or unsubscribe.
struct Listeners {
  std::recursive_mutex lock;
  KORCallbackManager manager;
};

Listeners& GetListeners() {
  // Never destroyed: work may still report while the process exits.
  static Listeners* listeners = new Listeners;
  return *listeners;
}

// `subject` without the user information of an address ("user:secret@"),
// which listeners may show or log.
std::string WithoutUserInfo(std::string subject) {
  const std::size_t scheme = subject.find("://");
  if (scheme == std::string::npos) return subject;
  const std::size_t authority = scheme + 3;
  const std::size_t end = subject.find_first_of("/?#", authority);
  // Searches backwards from the end of the authority, so an '@' in the path or query is ignored
  // and one inside the password does not cut the removal short.
  const std::size_t at = subject.rfind('@', end == std::string::npos ? std::string::npos : end - 1);
  if (at == std::string::npos || at < authority || (end != std::string::npos && at >= end)) return subject;
  // The '@' goes too: with the authority at 7 and '@' at 10, 4 characters are erased.
  return subject.erase(authority, at + 1 - authority);
}

}  // namespace

const char* PELMWebProgress::EVENT() { return "PELMWEB_PROGRESS"; }

KORCallback PELMWebProgress::Subscribe(KORCallbackFunction function, void* data) {
  Listeners& listeners = GetListeners();
  const std::lock_guard<std::recursive_mutex> hold(listeners.lock);
  return listeners.manager.AddCallback(EVENT(), std::move(function), data);
}

// Takes the lock Dispatch holds, so a call from another thread waits until a running dispatch is
// over.
HRESULT PELMWebProgress::Unsubscribe(KORCallback subscription) {
  Listeners& listeners = GetListeners();
  const std::lock_guard<std::recursive_mutex> hold(listeners.lock);
  return listeners.manager.RemoveCallback(subscription);
}

void PELMWebProgress::RequestCancel() noexcept { cancelRequested.store(true, std::memory_order_relaxed); }

void PELMWebProgress::ClearCancelRequest() noexcept { cancelRequested.store(false, std::memory_order_relaxed); }

bool PELMWebProgress::CancelRequested() noexcept { return cancelRequested.load(std::memory_order_relaxed); }

PELMWebProgress::PELMWebProgress(const char* operation, std::string subject, std::int64_t total,
                                 std::int64_t filesTotal)
    : _operation(operation != nullptr ? operation : ""),
      _subject(WithoutUserInfo(std::move(subject))),
      _total(total),
      _filesTotal(filesTotal),
      _start(std::chrono::steady_clock::now()) {}

// Work left early, by a return or an exception, still gets its closing notification, marked as not
// succeeded.
PELMWebProgress::~PELMWebProgress() {
  if (!_finished) Finish(false);
}

bool PELMWebProgress::Report(std::int64_t done, std::int64_t filesDone, double bytesPerSecond) {
  if (_finished) return !Cancelled();
  _done = done;
  // A negative count means unknown and keeps the previous one.
  if (filesDone >= 0) _filesDone = filesDone;
  _rate = bytesPerSecond;
  const auto now = std::chrono::steady_clock::now();
  // Reports at 0, 20, 40 and 60 ms dispatch at 0 and 60; the figures in between are still stored,
  // so Finish sends the newest.
  if (!_dispatched || now - _lastDispatch >= kSpacing) Dispatch(false, false);
  // Copied into the object, so a later ClearCancelRequest does not revive this operation.
  if (CancelRequested()) _cancelled = true;
  return !_cancelled;
}

void PELMWebProgress::Finish(bool succeeded) {
  if (_finished) return;
  _finished = true;
  // Work that succeeded has done all it had to, whatever it reported last,
  // and its speed is that of the whole.
  if (succeeded && !_cancelled && _total >= 0 && _done < _total) _done = _total;
  Dispatch(true, succeeded && !_cancelled);
}

void PELMWebProgress::Dispatch(bool finished, bool succeeded) {
  Listeners& listeners = GetListeners();
  const std::lock_guard<std::recursive_mutex> hold(listeners.lock);
  // Recorded even when nobody listens, so the spacing applies then as well.
  _dispatched = true;
  _lastDispatch = std::chrono::steady_clock::now();
  // Nobody listens: no notification to make.
  if (listeners.manager.CountCallbacks(EVENT()) == 0) return;
  try {
    KORPtr<PELMWebProgressNotification> notification =
        KORPtr<PELMWebProgressNotification>::Adopt(new PELMWebProgressNotification(_operation, _subject));
    PELMWebProgressNotification& n = *notification.Get();
    n._done = _done;
    n._total = _total;
    n._filesDone = _filesDone;
    n._filesTotal = _filesTotal;
    const double seconds = std::chrono::duration<double>(_lastDispatch - _start).count();
    n._seconds = seconds;
    // A negative rate means none was given, and the average since construction is used: 3000 bytes
    // in 2 s give 1500.
    if (_rate >= 0)
      n._bytesPerSecond = _rate;
    else
      n._bytesPerSecond = seconds > 0 ? static_cast<double>(_done) / seconds : 0;
    n._finished = finished;
    n._succeeded = succeeded;
    listeners.manager.DispatchCallbacks(EVENT(), notification.Get(), this);
    if (n.IsCancelled()) _cancelled = true;
  } catch (...) {
    // A listener that fails, or no memory for the notification, does not
    // stop the work.
  }
}

// The callback holds a plain `this`, so the object must outlive every call of it.
KORHttpClient::ProgressCallback PELMWebProgress::HttpCallback() {
  return [this](const KORHttpProgress& progress) {
    // A negative total leaves the earlier one in place.
    if (progress.total >= 0) _total = progress.total;
    return Report(progress.received, -1, progress.bytesPerSecond);
  };
}
