// PELMWebMeshReaderSpares: the spare mesh reader of this library: at most
// one reader started ahead of need and waiting, limited and confined, for
// its model, taken by the next read whose limits it has and replaced after
// each read. Spares are started by a thread of the pool's own, which lives
// as long as the pool: a spare (killed when the thread that started it
// ends) thus lives until it is taken or the pool goes with the library or
// the program, whichever thread read the models, and no read waits for a
// spare to start. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "PELMWebMeshReaderChild.h"
#include "PELMWebMeshReaderProcess.h"

class PELMWebMeshReaderSpares final {
 public:
  // The pool of this library; ended (its thread joined, its spare ended and
  // waited for) with the library or the program.
  static PELMWebMeshReaderSpares& Get();

  PELMWebMeshReaderSpares(const PELMWebMeshReaderSpares&) = delete;
  PELMWebMeshReaderSpares& operator=(const PELMWebMeshReaderSpares&) = delete;
  ~PELMWebMeshReaderSpares();

  // The spare when it has `limits` and still waits; null otherwise (a spare
  // that is not taken is ended and waited for here). A spare asked for or
  // being started is waited for first.
  std::unique_ptr<PELMWebMeshReaderChild> Take(const PELMWebMeshReaderProcess::Limits& limits);

  // What the last read handed over and got back, for the spares to come.
  void Remember(std::uint64_t modelBytes, std::uint64_t resultBytes);

  // Has a spare with `limits` started, readied for a model and a result
  // like the last ones, unless one waits already; returns at once.
  void Refill(const PELMWebMeshReaderProcess::Limits& limits);

 private:
  PELMWebMeshReaderSpares() = default;
  // The pool's thread: starts the spares asked for.
  void Start();

  std::mutex _lock;
  std::condition_variable _wake;
  std::thread _starter;
  bool _stopping = false;
  bool _wanted = false;
  // A spare is being started (the lock let go meanwhile).
  bool _starting = false;
  PELMWebMeshReaderProcess::Limits _wantedLimits;
  std::unique_ptr<PELMWebMeshReaderChild> _spare;
  std::uint64_t _lastModel = 0;
  std::uint64_t _lastResult = 0;
};
