// PELMWebMeshReaderChild: one started mesh reader process (the program
// pelmweb-mesh-reader) waiting for its model: the process, the model's and
// the result's memory files and the channel it was given
// (docs/mesh-reader.md), and the limits it runs under. Ended (SIGKILL) and
// waited for when it goes, its descriptors closed. Used by one thread at a
// time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "PELMWebMeshReaderProcess.h"

class PELMWebMeshReaderChild final {
 public:
  // What a reader readies for its model while it waits: heap, and pages of
  // the model's and the result's files.
  struct Warmth {
    std::uint64_t heap = 0;
    std::uint64_t model = 0;
    std::uint64_t result = 0;

    // Sized after a model of `modelBytes` whose result took `resultBytes`
    // (its heap: four times the model and 16 MiB, about what the parsers
    // take), each at most `cap` bytes; nothing for no model or no cap.
    static Warmth After(std::uint64_t modelBytes, std::uint64_t resultBytes, std::uint64_t cap);
  };

  // Starts a reader under `limits`, readied by `warmth`. Null with the
  // reason in `error` when it cannot be started.
  static std::unique_ptr<PELMWebMeshReaderChild> Launch(const PELMWebMeshReaderProcess::Limits& limits,
                                                        const Warmth& warmth, std::string& error);

  PELMWebMeshReaderChild(const PELMWebMeshReaderChild&) = delete;
  PELMWebMeshReaderChild& operator=(const PELMWebMeshReaderChild&) = delete;
  ~PELMWebMeshReaderChild();

  const PELMWebMeshReaderProcess::Limits& GetLimits() const;
  // The model's and the result's memory files, and the channel (this
  // side's descriptors).
  int Input() const;
  int Output() const;
  int Channel() const;

  // Waiting as it was left: running, and silent on its channel.
  bool Waiting() const;

  // Waits until the channel has a byte or its end, or the reader ends,
  // `keepGoing` (asked every 50 ms) says no, or `deadline` passes.
  enum class Stop { kEnded, kCancelled, kTimedOut };
  Stop Await(std::chrono::steady_clock::time_point deadline, const PELMWebMeshReaderProcess::KeepGoing& keepGoing);

  void Kill();
  // Reaps the reader: its wait status, and the CPU seconds it used in
  // `cpuSeconds`.
  int Wait(double* cpuSeconds = nullptr);

 private:
  struct Parts;
  explicit PELMWebMeshReaderChild(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> _parts;
};
