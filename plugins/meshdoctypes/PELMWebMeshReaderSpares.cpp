#include "PELMWebMeshReaderSpares.h"

#include <string>
#include <system_error>
#include <utility>

PELMWebMeshReaderSpares& PELMWebMeshReaderSpares::Get() {
  static PELMWebMeshReaderSpares spares;
  return spares;
}

PELMWebMeshReaderSpares::~PELMWebMeshReaderSpares() {
  {
    const std::lock_guard<std::mutex> hold(_lock);
    _stopping = true;
  }
  _wake.notify_all();
  if (_starter.joinable()) _starter.join();
  // The spare, if any, is ended and waited for with _spare.
}

std::unique_ptr<PELMWebMeshReaderChild> PELMWebMeshReaderSpares::Take(const PELMWebMeshReaderProcess::Limits& limits) {
  std::unique_ptr<PELMWebMeshReaderChild> spare;
  {
    // A spare asked for or on its way is waited for: it is the one to take
    // (or to end), and it would otherwise start after this read.
    std::unique_lock<std::mutex> hold(_lock);
    _wake.wait(hold, [this] { return _stopping || (!_starting && !_wanted); });
    spare = std::move(_spare);
  }
  if (spare && spare->GetLimits().SameReader(limits) && spare->Waiting()) return spare;
  return nullptr;
}

void PELMWebMeshReaderSpares::Remember(std::uint64_t modelBytes, std::uint64_t resultBytes) {
  const std::lock_guard<std::mutex> hold(_lock);
  _lastModel = modelBytes;
  _lastResult = resultBytes;
}

void PELMWebMeshReaderSpares::Refill(const PELMWebMeshReaderProcess::Limits& limits) {
  {
    const std::lock_guard<std::mutex> hold(_lock);
    if (_stopping || _spare) return;
    _wanted = true;
    _wantedLimits = limits;
    if (!_starter.joinable()) {
      try {
        _starter = std::thread([this] { Start(); });
      } catch (const std::system_error&) {
        _wanted = false;
        return;  // no thread: no spare, each read starts its reader
      }
    }
  }
  _wake.notify_all();
}

void PELMWebMeshReaderSpares::Start() {
  std::unique_lock<std::mutex> hold(_lock);
  for (;;) {
    _wake.wait(hold, [this] { return _stopping || _wanted; });
    if (_stopping) return;
    _wanted = false;
    const PELMWebMeshReaderProcess::Limits limits = _wantedLimits;
    const PELMWebMeshReaderChild::Warmth warmth = PELMWebMeshReaderChild::Warmth::After(
        _lastModel, _lastResult > 0 ? _lastResult : _lastModel, limits.warmBytes);
    _starting = true;
    hold.unlock();
    std::string ignored;  // no spare: the next read starts its own reader
    std::unique_ptr<PELMWebMeshReaderChild> made = PELMWebMeshReaderChild::Launch(limits, warmth, ignored);
    hold.lock();
    if (!_spare && !_stopping) {
      _spare = std::move(made);
    } else {
      hold.unlock();
      made.reset();
      hold.lock();
    }
    _starting = false;
    _wake.notify_all();
  }
}
