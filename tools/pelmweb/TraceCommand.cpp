// pelmweb trace decode|write|items|key: reads trace files back, traces one
// message through the trace facility on a headless host, lists the items of
// the trace dialog's settings file, and prints the trace key and code table.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "KORLightXmlElement.h"
#include "PELMWebHeadlessHost.h"
#include "PELMWebTrace.h"
#include "PELMWebTraceCipher.h"
#include "PELMWebTraceDialog.h"
#include "PELMWebTraceItem.h"
#include "PELMWebTraceOutput.h"
#include "PelmwebCommand.h"

namespace {

// The largest trace file that decode reads.
constexpr std::size_t kMaxTraceBytes = std::size_t{64} << 20;
// What decode puts before a deciphered message: the line records no priority,
// only that it was not 1.
constexpr const char* kEncipheredPrefix = "[priority != 1] ";

// The outcome words quoted here are the literal strings that RunWrite, RunItems and DecodeTrace
// print, so a change to one of them has to be made in both places.
constexpr const char* kFooter =
    "decode [FILE|-]: prints the messages of a trace file in order: plain messages\n"
    "(priority 1) as their bytes, each enciphered message (any other priority) as a\n"
    "line \"[priority != 1] TEXT\", deciphered with the key of PELMWEB_TRACE_KEY.\n"
    "write ITEM PRIORITY TEXT [--select]: traces TEXT under ITEM with PRIORITY on a\n"
    "headless host, with KOBALOUTPUT and the dialog's settings file as they are, and\n"
    "prints \"written\", \"filtered out\", \"tracing off\" or, for an enciphered message\n"
    "on the console, \"dropped: ...\".\n"
    "items: prints \"AutoSelect=yes|no AutoPriority=N\", then one line\n"
    "\"NAME Selected=yes|no Priority=N\" per item of the settings file, as the dialog\n"
    "reads them.\n"
    "key: prints the key as four 32-bit words in hexadecimal on one line, then the\n"
    "256 two-character strings of the code table, one line each in byte order.";

// Writes to the standard output; every write and the final flush are checked.
class Output {
 public:
  // Keeps the pointer and not a copy, so the name must outlive the object; the callers in this
  // file pass string literals.
  explicit Output(const char* command) : _command(command) {}
  void Write(std::string_view bytes) {
    // The first failed write clears _ok, and later calls then do nothing, so callers can write on
    // without checking and learn the result from Finish. An empty view is passed over, since its
    // data pointer may be null.
    if (_ok && !bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) _ok = false;
  }
  int Finish() {
    // fwrite may only have filled the stdio buffer, so a full disk or a closed pipe can first show
    // itself at this flush. The result of Finish is therefore the exit code to return, and it must
    // come after the last Write.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) _ok = false;
    if (_ok) return kExitOk;
    std::fprintf(stderr, "pelmweb trace %s: cannot write the standard output: %s\n", _command, std::strerror(errno));
    return kExitFailure;
  }

 private:
  const char* _command;
  bool _ok = true;
};

// Returns null after telling the user why, so a caller has only to return its failure code. The
// key is borrowed from PELMWebTraceCipher and is not freed here.
const PELMWebTraceCipher::Key* KeyOrComplain(const char* command) {
  const PELMWebTraceCipher::Key* key = PELMWebTraceCipher::GetKey();
  if (key == nullptr)
    std::fprintf(stderr, "pelmweb trace %s: %s is not a key (32 hexadecimal digits)\n", command,
                 PELMWebTraceCipher::kKeyVariable);
  return key;
}

// Appends to `content`, which the caller passes in empty: the size limit counts what it already
// holds. On false the reason has been printed and `content` may hold the part read so far.
bool ReadInput(const std::string& path, std::string& content) {
  const bool standardInput = path.empty() || path == "-";
  const char* name = standardInput ? "the standard input" : path.c_str();
  // Owns only a file opened here. Standard input is used through the plain `file` pointer, so that
  // it is not closed on return.
  std::unique_ptr<std::FILE, decltype(&std::fclose)> owned(nullptr, &std::fclose);
  std::FILE* file = stdin;
  if (!standardInput) {
    owned.reset(std::fopen(path.c_str(), "rb"));
    file = owned.get();
    if (file == nullptr) {
      std::fprintf(stderr, "pelmweb trace decode: cannot open %s: %s\n", name, std::strerror(errno));
      return false;
    }
  }
  const auto chunk = std::make_unique<char[]>(1 << 16);
  std::size_t got;
  while ((got = std::fread(chunk.get(), 1, 1 << 16, file)) > 0) {
    // Tested before the append, so `content` never grows past the limit: a trace of exactly 64 MiB
    // is accepted, and one byte more is refused.
    if (content.size() + got > kMaxTraceBytes) {
      std::fprintf(stderr, "pelmweb trace decode: %s is larger than %zu MiB, the largest trace read\n", name,
                   kMaxTraceBytes >> 20);
      return false;
    }
    content.append(chunk.get(), got);
  }
  // fread returns 0 at the end of the file and on an error alike; only ferror tells a whole trace
  // from one cut short.
  if (std::ferror(file)) {
    std::fprintf(stderr, "pelmweb trace decode: cannot read %s\n", name);
    return false;
  }
  return true;
}

// Whether deciphered bytes are UTF-8, as the messages traced are; under
// another key than the one a line was written with they almost never are.
bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    const std::size_t more = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
    // `more` is 0 for a byte that cannot begin a sequence, such as a stray 0x80 or 0xC0. The
    // second test refuses a sequence cut off by the end: with 0xC3 as the last byte, more is 1 and
    // i + 1 equals the size.
    if (more == 0 || i + more >= text.size()) return false;
    for (std::size_t k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

// Decodes the records of `trace` into `out`, every line that decodes; false
// with `error` naming each enciphered line that does not (and why), whose
// text is left out.
bool DecodeTrace(std::string_view trace, const PELMWebTraceCipher::Key& key, std::string& out, std::string& error) {
  std::size_t pos = 0;
  std::size_t line = 1;  // of `pos`, counted as the text is passed
  // Counts every bad line, including those past the tenth whose reasons are not kept, and so
  // decides both the closing summary and the result.
  int bad = 0;
  bool keyDoubt = false;
  while (pos < trace.size()) {
    // Text up to the next marker is copied to `out` untouched, and without a marker the rest of
    // the trace is plain. The marker is found anywhere, not only at the start of a line.
    const std::size_t at = trace.find("@#$", pos);
    const std::string_view plain = trace.substr(pos, at == std::string_view::npos ? std::string_view::npos : at - pos);
    out.append(plain);
    if (at == std::string_view::npos) break;
    // Counts the line feeds just passed, so that `line` is the line of the marker at `at` when
    // fail reports it.
    line += static_cast<std::size_t>(std::count(plain.begin(), plain.end(), '\n'));
    // A bad line is told and skipped: the lines after it still decode.
    bool stop = false;
    // Notes the reason for the first ten bad lines, then moves `pos` and `line` to the line after
    // the marker. When no line feed follows there is nowhere to resume, and `stop` tells the
    // caller to leave the loop; `pos` is then unchanged.
    const auto fail = [&](const std::string& why) {
      constexpr int kTold = 10;
      if (++bad <= kTold)
        error += (error.empty() ? "" : "\n") +
                 ("line " + std::to_string(line) + " (byte " + std::to_string(at) + "): " + why);
      const std::size_t next = trace.find('\n', at);
      if (next == std::string_view::npos) {
        stop = true;
      } else {
        pos = next + 1;
        ++line;
      }
      return true;
    };
    std::size_t p = at + 3;
    std::size_t length = 0;
    const std::size_t digitsStart = p;
    // Takes at most ten digits, which keeps the value below 10,000,000,000, within a 64-bit
    // size_t. An eleventh digit stays unread and fails the test for ':' below. For "@#$12:" the
    // steps give 1, then 1 * 10 + 2 = 12.
    while (p < trace.size() && trace[p] >= '0' && trace[p] <= '9' && p - digitsStart < 10) {
      length = length * 10 + static_cast<std::size_t>(trace[p] - '0');
      ++p;
    }
    // Refuses a marker without digits, one without a colon after them, and a length above the
    // limit on the trace itself, before the length is used to work out block sizes.
    if (p == digitsStart || p >= trace.size() || trace[p] != ':' || length > kMaxTraceBytes) {
      fail("bad length: an enciphered line begins \"@#$<length>:\"");
      if (stop) break;
      continue;
    }
    const std::size_t textStart = p + 1;
    const std::size_t lineEnd = trace.find('\n', textStart);
    // Without a line feed the record may have been cut short, and there is no later line to go on
    // with, so the loop ends here whatever fail has set.
    if (lineEnd == std::string_view::npos) {
      fail("the enciphered line has no line feed at its end");
      break;
    }
    // Deciphered with its padding, which is zero bytes under the right key;
    // a message that fills its last block is at least UTF-8 under it.
    const std::size_t padded = (length + 7) / 8 * 8;
    // The coded text lies between the colon and the line feed, while `length` counts the bytes of
    // the message before padding. A length of 5 gives a `padded` of 8, and 9 gives 16.
    const std::string_view text = trace.substr(textStart, lineEnd - textStart);
    std::string message;
    std::string why;
    // Asks for the padded length only when the text is as long as the recorded length calls for,
    // which makes the padding bytes available to the key check below. Otherwise Decode gets the
    // recorded length itself.
    if (!PELMWebTraceCipher::Decode(text, text.size() == PELMWebTraceCipher::TextLength(length) ? padded : length, key,
                                    message, why)) {
      fail(why);
      continue;
    }
    // For a length of 5, bytes 5 to 7 must be zero. For a length of 8 there is no padding to look
    // at, so the search finds nothing and the UTF-8 test decides instead.
    if (message.find_first_not_of('\0', length) != std::string::npos || (length == padded && !IsUtf8(message))) {
      keyDoubt = true;
      fail("does not decipher to text under the key");
      continue;
    }
    // Drops the padding, which was needed only for the check above and must not reach the output.
    message.resize(length);
    // Plain text before the marker may end without a line feed; the added one makes the deciphered
    // message begin a line of its own. A message that already ends in a line feed gets no second
    // one below.
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += kEncipheredPrefix;
    out += message;
    if (message.empty() || message.back() != '\n') out += '\n';
    pos = lineEnd + 1;
    ++line;
  }
  // The 10 here is kTold in fail, and the two must change together. With 13 bad lines, ten are
  // described and this adds "... and 3 more bad lines".
  if (bad > 10) error += "\n... and " + std::to_string(bad - 10) + " more bad lines";
  if (keyDoubt)
    error +=
        "\nlines that do not decipher to text were written under another key: is PELMWEB_TRACE_KEY the key "
        "of the process that wrote the trace?";
  // False does not make `out` useless: it still holds the plain text and each message that did
  // decode.
  return bad == 0;
}

// The key is checked before the input is read, so a bad key fails at once and does not wait on the
// standard input. It is required even for a trace that holds plain messages only.
int RunDecode(const std::string& path) {
  const PELMWebTraceCipher::Key* key = KeyOrComplain("decode");
  if (key == nullptr) return kExitFailure;
  std::string trace;
  if (!ReadInput(path, trace)) return kExitFailure;
  std::string decoded;
  std::string error;
  const bool whole = DecodeTrace(trace, *key, decoded, error);
  // What decodes is printed, then the lines that do not are told.
  Output out("decode");
  out.Write(decoded);
  // Flushes the decoded text before the errors are printed, so that the two keep their order when
  // both streams go to the same terminal.
  const int rc = out.Finish();
  if (!whole) {
    const std::string name = path.empty() || path == "-" ? "-" : path;
    std::size_t start = 0;
    // `error` holds several lines, and each is printed with the command and file name before it.
    // The last piece has no line feed after it, and the break at npos ends the loop there.
    while (start <= error.size()) {
      const std::size_t end = error.find('\n', start);
      std::fprintf(stderr, "pelmweb trace decode: %s: %s\n", name.c_str(),
                   error.substr(start, end == std::string::npos ? std::string::npos : end - start).c_str());
      if (end == std::string::npos) break;
      start = end + 1;
    }
    // A trace decoded only in part fails, even though its good lines were printed without trouble.
    return kExitFailure;
  }
  return rc;
}

int RunWrite(const std::string& itemName, int priority, const std::string& text, bool select) {
  // Made before the first call to the trace facility and kept until the function returns, so that
  // the tracing below runs with a host in place.
  PELMWebHeadlessHost host;
  Output out("write");
  // Tracing that is off is an answer, not a failure: the command exits with success if the answer
  // can be written. "filtered out" and "dropped" below are treated the same way.
  if (!PELMWebTrace::IsTraceAllowed()) {
    std::fprintf(stderr, "pelmweb trace write: KOBALOUTPUT is not set: nothing is traced\n");
    out.Write("tracing off\n");
    return out.Finish();
  }
  PELMWebTraceDialog* dialog = PELMWebTrace::GetTraceDialog();
  PELMWebTraceItem* item = dialog ? dialog->GetItem(itemName.c_str()) : nullptr;
  if (item == nullptr) {
    std::fprintf(stderr, "pelmweb trace write: the trace dialog could not be made\n");
    return kExitFailure;
  }
  // Saved so that --select lasts for this one message; both values are put back straight after
  // Print, before any of the returns below.
  const bool wasSelected = item->IsSelected();
  const int oldPriority = item->GetPriority();
  if (select) {
    item->SetSelected(true);
    item->SetPriority(PELMWebTraceItem::kMaxPriority);
  }
  // Has to be asked while the --select settings are in force. After they are put back, the answer
  // could differ from the one that applied to Print.
  const bool accepted = item->Accepts(priority);
  // The text goes in as an argument of "%s", so that percent signs in it are printed and not taken
  // as format directives.
  PELMWebTrace::Print(itemName.c_str(), priority, "%s", text.c_str());
  if (select) {
    item->SetSelected(wasSelected);
    item->SetPriority(oldPriority);
  }
  // Settled before the destination and the key are looked at, so a message the item refuses is
  // never reported as a failure of either.
  if (!accepted) {
    out.Write("filtered out\n");
    return out.Finish();
  }
  if (!PELMWebTraceOutput::IsEnabled()) {
    std::fprintf(stderr, "pelmweb trace write: the trace output is off: no destination could be opened\n");
    return kExitFailure;
  }
  // Any priority but 1 is enciphered, so it needs a valid key and a destination other than the
  // console. Priority 1 needs neither and goes straight to "written".
  if (priority != 1) {
    if (KeyOrComplain("write") == nullptr) return kExitFailure;  // the message was dropped
    std::string fileName;
    if (PELMWebTraceOutput::ChooseDestination(fileName) == PELMWebTraceOutput::Destination::kConsole) {
      out.Write("dropped: enciphered messages are not shown on the console\n");
      return out.Finish();
    }
  }
  out.Write("written\n");
  return out.Finish();
}

int RunItems() {
  // The settings are read here for the names in the file and their order; the dialog made below
  // supplies the flags and priorities for those names.
  const KORUnicodeString path = PELMWebTraceDialog::GetSettingsPath();
  KORLightXmlElement settings;
  // Only a notice: the command goes on, prints what the dialog holds, and can still exit with
  // success.
  if (!PELMWebTraceDialog::ReadSettings(path, settings))
    std::fprintf(stderr, "pelmweb trace items: no readable settings file at \"%s\": the defaults\n",
                 path.ConvertToChar());
  // The dialog reads the file as it does for the viewer, so that the flags
  // are the ones tracing would use.
  auto* dialog = new PELMWebTraceDialog(nullptr);
  Output out("items");
  out.Write(std::string("AutoSelect=") + (dialog->IsAutoSelect() ? "yes" : "no") +
            " AutoPriority=" + std::to_string(dialog->GetAutoPriority()) + "\n");
  KORLightXmlPosition position = settings.GetChildren();
  while (const KORLightXmlElementItf* child = settings.GetChild(position)) {
    const KORUnicodeString name = child->GetName();
    // A name is new when asking for it makes the item count grow. For the names A, B, A the count
    // grows twice and then stays, so the second A is skipped.
    const int before = dialog->GetItemCount();
    PELMWebTraceItem* item = dialog->GetItem(name);
    if (item == nullptr || dialog->GetItemCount() == before) continue;  // a repeated name counts once
    out.Write(name.ToUTF8() + " Selected=" + (item->IsSelected() ? "yes" : "no") +
              " Priority=" + std::to_string(item->GetPriority()) + "\n");
  }
  // The dialog is given up through this call, not with delete, and must not be used after it; its
  // values are all printed by now.
  dialog->RequestDelayedDestruction();
  return out.Finish();
}

int RunKey() {
  const PELMWebTraceCipher::Key* key = KeyOrComplain("key");
  if (key == nullptr) return kExitFailure;
  Output out("key");
  // The line needs 37 bytes: four words of 8 digits, three spaces, the line feed and the closing
  // zero.
  char line[64];
  std::snprintf(line, sizeof line, "%08x %08x %08x %08x\n", (*key)[0], (*key)[1], (*key)[2], (*key)[3]);
  out.Write(line);
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
  // never end.
  for (int byte = 0; byte < 256; ++byte) {
    out.Write(PELMWebTraceCipher::CodeOf(static_cast<unsigned char>(byte)));
    out.Write("\n");
  }
  return out.Finish();
}

// The lambda only declares the options. It returns the closure that does the work, which asks
// parsed() and so must run after the command line has been parsed.
const PelmwebCommand command(
    "trace", "Decode trace files, trace a message, list trace items, print the key", [](CLI::App& app) {
      // Exactly one subcommand has to be given. The closure below relies on this when it takes
      // "key" as the one left after the other three.
      app.require_subcommand(1);
      app.footer(kFooter);
      struct Options {
        std::string file, item, text;
        int priority = 1;
        bool select = false;
      };
      // CLI11 keeps references to these fields and fills them during parsing, after this lambda
      // has returned. The closure's copy of the shared pointer keeps them alive until the command
      // has run.
      auto options = std::make_shared<Options>();
      CLI::App* decode = app.add_subcommand("decode", "Print the messages of a trace file");
      // Not required: without it the name stays empty, which ReadInput takes as the standard
      // input, just like "-".
      decode->add_option("FILE", options->file, "trace file (\"-\" or none: the standard input)");
      CLI::App* write = app.add_subcommand("write", "Trace one message");
      write->add_option("ITEM", options->item, "item name")->required();
      write->add_option("PRIORITY", options->priority, "message priority")->required();
      write->add_option("TEXT", options->text, "message text")->required();
      write->add_flag("--select", options->select, "select the item with priority 9 for this message");
      CLI::App* items = app.add_subcommand("items", "List the items of the settings file");
      app.add_subcommand("key", "Print the trace key and code table");
      return [options, decode, write, items] {
        if (decode->parsed()) return RunDecode(options->file);
        if (write->parsed()) return RunWrite(options->item, options->priority, options->text, options->select);
        if (items->parsed()) return RunItems();
        return RunKey();
      };
    });

}  // namespace
