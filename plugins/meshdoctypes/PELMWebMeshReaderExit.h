// PELMWebMeshReaderExit: the exit statuses of the mesh reader process, which
// the viewer reads back (docs/mesh-reader.md). Any other end (another status,
// a signal) is a crash, or a limit reached when the signal says so.
#pragma once

struct PELMWebMeshReaderExit {
  // The byte the reader sends on its channel once its result is written and
  // sealed.
  static constexpr char kDoneByte = 'D';
  // The byte it sends once it has the viewer's request, before it looks at
  // the model.
  static constexpr char kRequestByte = 'R';
  // The result file holds the product or the reader's refusal (and the
  // done byte was sent).
  static constexpr int kWritten = 0;
  // Memory (or the result's size) ran out before the result was written.
  static constexpr int kOutOfMemory = 3;
  // The reader could not tie, limit or confine itself, or was started
  // wrongly; its reason is on the standard error.
  static constexpr int kSetup = 4;
};
