#include "ToolProgress.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "PELMWebProgress.h"
#include "PELMWebProgressNotification.h"

namespace tool_progress {
namespace {

enum class Mode { kOff, kTerminal, kJson };

Mode gMode = Mode::kOff;
// 0 means not subscribed. Stop relies on this to do nothing after a Start that chose no display,
// or when called twice.
KORCallback gSubscription = 0;
// True while a line drawn by Show is on the terminal. JSON mode leaves it false, so Stop writes no
// escape sequence into that stream.
bool gLineShown = false;
std::chrono::steady_clock::time_point gLastDraw;
// Set in a signal handler, hence the type. It goes from 0 to 1 and is not reset.
volatile sig_atomic_t gInterrupted = 0;

// Runs as a signal handler, so whatever is added here must be async-signal-safe.
void OnInterrupt(int) {
  if (gInterrupted) {
    // The second Ctrl-C: the user does not want to wait for a clean stop.
    ::signal(SIGINT, SIG_DFL);
    ::raise(SIGINT);
    // SIGINT is blocked while its own handler runs, so the raised signal stays pending and ends
    // the process, now by the default action, once this returns.
    return;
  }
  // Set before the cancel request, so that work which fails because of it already finds
  // Interrupted() true.
  gInterrupted = 1;
  PELMWebProgress::RequestCancel();
}

std::string Bytes(double n) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  // Stops at the last unit, so larger values stay in TiB. 1536 is divided once and gives "1.5
  // KiB".
  while (n >= 1024 && unit < 4) {
    n /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0)
    std::snprintf(text, sizeof text, "%.0f B", n);
  else
    std::snprintf(text, sizeof text, "%.1f %s", n, kUnits[unit]);
  return text;
}

std::string Duration(double seconds) {
  char text[32];
  // Rounded before it is split, so 59.6 gives "1:00" and not "60 s"; 3725 gives "1:02:05".
  const long long s = std::llround(seconds);
  if (s < 60)
    std::snprintf(text, sizeof text, "%lld s", s);
  else if (s < 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

// The last part of a path or an address, without its query: enough to tell
// which file is moving.
std::string ShortSubject(const std::string& subject) {
  // Without a '?' find gives npos and the whole text is kept. "a/b/?x=1" becomes "a/b/", then
  // "a/b", then "b"; a lone "/" stays as it is.
  std::string s = subject.substr(0, subject.find('?'));
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  const std::size_t slash = s.rfind('/');
  if (slash != std::string::npos && slash + 1 < s.size()) s = s.substr(slash + 1);
  return s;
}

// Seconds until the end at the present rate; negative when not known.
double SecondsLeft(const PELMWebProgressNotification& n) {
  // A total of 0 or less, no rate, or more done than announced all leave the time unknown. With
  // 250 of 1000 bytes done at 250 bytes a second the result is 3.
  if (n.GetTotal() <= 0 || n.GetBytesPerSecond() <= 0 || n.GetDone() > n.GetTotal()) return -1;
  return static_cast<double>(n.GetTotal() - n.GetDone()) / n.GetBytesPerSecond();
}

int TerminalWidth() {
  struct winsize size {};
  if (::ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void Put(const std::string& text) {
  // Progress is a courtesy: a standard error that cannot take it changes
  // nothing in the work.
  if (std::fwrite(text.data(), 1, text.size(), stderr) != text.size()) std::clearerr(stderr);
  std::fflush(stderr);
}

void ClearLine() {
  if (!gLineShown) return;
  Put("\r\033[K");
  gLineShown = false;
}

// Replaces the line on the terminal with `line`, cut to the terminal's width
// (on a character boundary) so that it never wraps.
void Show(std::string line) {
  // One column is left free so the cursor does not reach the edge. The length is compared in
  // bytes, so text with multi-byte characters may be cut earlier than its columns require.
  const std::size_t width = static_cast<std::size_t>(std::max(TerminalWidth() - 1, 10));
  if (line.size() > width) {
    // line[cut] is the first byte dropped. While it is a UTF-8 continuation byte (10xxxxxx) the
    // cut moves back, so that a character is dropped whole.
    std::size_t cut = width;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line.resize(cut);
  }
  Put("\r\033[K" + line);
  gLineShown = true;
}

void DrawLine(const PELMWebProgressNotification& n) {
  const auto now = std::chrono::steady_clock::now();
  if (n.IsFinished()) {
    ClearLine();
    return;
  }
  if (gLineShown && now - gLastDraw < std::chrono::milliseconds(100)) return;
  gLastDraw = now;
  std::string line = n.GetOperation();
  const std::string subject = ShortSubject(n.GetSubject());
  if (!subject.empty()) line += " " + subject;
  line += ":";
  if (n.GetFilesTotal() > 0 && n.GetFilesDone() >= 0)
    line += " file " + std::to_string(n.GetFilesDone()) + " of " + std::to_string(n.GetFilesTotal()) + ",";
  if (n.GetDone() == 0 && n.GetTotal() < 0) {
    // Nothing has come yet (a service at work, a plug-in loading): how long
    // it has been waiting.
    line += " waiting, " + Duration(n.GetSeconds());
    Show(line);
    return;
  }
  line += ' ';
  line += Bytes(static_cast<double>(n.GetDone()));
  if (n.GetTotal() > 0) {
    const double percent = 100.0 * static_cast<double>(n.GetDone()) / static_cast<double>(n.GetTotal());
    char text[16];
    std::snprintf(text, sizeof text, " (%.0f%%)", std::min(percent, 100.0));
    line += " of " + Bytes(static_cast<double>(n.GetTotal())) + text;
  }
  if (n.GetBytesPerSecond() > 0) line += ", " + Bytes(n.GetBytesPerSecond()) + "/s";
  if (const double left = SecondsLeft(n); left >= 0) line += ", " + Duration(left) + " left";
  Show(line);
}

}  // namespace

nlohmann::ordered_json ProgressJson(const PELMWebProgressNotification& n) {
  nlohmann::ordered_json line;
  line["operation"] = n.GetOperation();
  line["subject"] = n.GetSubject();
  std::int64_t done = n.GetDone();
  std::int64_t total = n.GetTotal();
  const bool whole = n.IsFinished() && n.Succeeded();
  // Work that did all it had to is all done, whatever total it announced.
  if (whole && total < 0) total = done;
  if (whole) done = total;
  line["done"] = done;
  line["total"] = total >= 0 ? nlohmann::ordered_json(total) : nlohmann::ordered_json(nullptr);
  if (whole)
    line["percent"] = 100;
  else if (total > 0)
    line["percent"] = std::min(100.0, std::floor(1000.0 * static_cast<double>(done) / static_cast<double>(total)) / 10);
  else
    line["percent"] = nullptr;
  if (n.GetFilesTotal() >= 0) {
    line["files_done"] = whole ? n.GetFilesTotal() : std::max<std::int64_t>(n.GetFilesDone(), 0);
    line["files_total"] = n.GetFilesTotal();
  }
  line["bytes_per_second"] = std::llround(n.GetBytesPerSecond());
  const double left = SecondsLeft(n);
  line["seconds"] = std::round(n.GetSeconds() * 1000) / 1000;
  line["seconds_left"] =
      !n.IsFinished() && left >= 0 ? nlohmann::ordered_json(std::llround(left)) : nlohmann::ordered_json(nullptr);
  line["finished"] = n.IsFinished();
  if (n.IsFinished()) line["ok"] = n.Succeeded();
  return line;
}

namespace {

void WriteJson(const PELMWebProgressNotification& n) {
  // Names and addresses need not be UTF-8: replace what is not.
  Put(ProgressJson(n).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
}

void OnProgress(const char*, void*, KORNotification* notification, void*, KORCallback) {
  // Notifications of other types give null here and are ignored.
  const auto* n = dynamic_cast<PELMWebProgressNotification*>(notification);
  if (n == nullptr) return;
  if (gMode == Mode::kJson)
    WriteJson(*n);
  else if (gMode == Mode::kTerminal)
    DrawLine(*n);
}

}  // namespace

bool IsMode(const std::string& mode) { return mode == "auto" || mode == "json" || mode == "off"; }

bool gQuiet = false;

bool Quiet() { return gQuiet; }

void Start(const std::string& mode, bool quiet) {
  // The JSON lines are for a program: no sentence goes between them.
  gQuiet = quiet || mode == "json";
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);

  if (quiet || mode == "off") {
    gMode = Mode::kOff;
  } else if (mode == "json") {
    gMode = Mode::kJson;
  } else {
    const char* term = std::getenv("TERM");
    const bool terminal = ::isatty(2) == 1 && (term == nullptr || std::strcmp(term, "dumb") != 0);
    gMode = terminal ? Mode::kTerminal : Mode::kOff;
  }
  if (gMode != Mode::kOff) gSubscription = PELMWebProgress::Subscribe(OnProgress);
}

void Stop() {
  if (gSubscription != 0) PELMWebProgress::Unsubscribe(gSubscription);
  gSubscription = 0;
  ClearLine();
}

bool Interrupted() { return gInterrupted != 0; }

}  // namespace tool_progress
