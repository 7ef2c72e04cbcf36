/*
 * Keeps a process-wide list of call names in the order they were recorded, repeats included, for
 * counting and reading back.
 */
#include "KORDlgCallLog.h"

#include <algorithm>

namespace {
std::vector<std::string>& Log() {
  // Never deleted, so the log stays usable while other static objects are destroyed.
  static auto* const log = new std::vector<std::string>();
  return *log;
}
}  // namespace

const std::vector<std::string>& KORDlgCallLog::Calls() { return Log(); }

int KORDlgCallLog::Count(const char* call) {
  if (call == nullptr) return 0;
  return static_cast<int>(std::count(Log().begin(), Log().end(), call));
}

void KORDlgCallLog::Clear() { Log().clear(); }

void KORDlgCallLog::Record(const char* call) { Log().push_back(call ? call : ""); }
