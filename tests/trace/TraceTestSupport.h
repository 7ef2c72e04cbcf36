// Helpers of the trace tests. The trace facility decides its output once per
// process, so every test that traces runs its body in a child process: the
// child sets its environment, traces and exits; the parent checks the files
// the child left.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "PELMWebHeadlessHost.h"
#include "PELMWebTrace.h"
#include "PELMWebTraceDialog.h"
#include "PELMWebTraceItem.h"

namespace trace_test {

// Runs `body` in a forked child and gives its result as the child's exit
// code; -1 when the child did not exit by itself.
inline int RunInChild(const std::function<int()>& body) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int rc = 99;
    try {
      rc = body();
    } catch (...) {
    }
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(rc);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The item `name` of the trace dialog (made first when tracing is asked for
// and there is a document), set to `selected` and `priority`; null when
// there is no dialog.
inline PELMWebTraceItem* SetItem(const char* name, bool selected, int priority) {
  (void)PELMWebTrace::IsTraceAllowed();
  PELMWebTraceDialog* dialog = PELMWebTrace::GetTraceDialog();
  if (dialog == nullptr) return nullptr;
  PELMWebTraceItem* item = dialog->GetItem(name);
  item->SetSelected(selected);
  item->SetPriority(priority);
  return item;
}

}  // namespace trace_test
