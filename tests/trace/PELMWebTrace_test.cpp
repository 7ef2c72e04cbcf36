/*
 * Follows trace calls from PELMWebTrace through the dialog's item filter to the bytes in a file or
 * on standard error. Nearly all of it runs in child processes started by TraceChild, because the
 * destination is settled once per process from environment variables; the parent then compares the
 * file with the expected text. Inside a child the order matters: a PELMWebHeadlessHost supplies
 * the document, SetItem selects an item, and only then can a Print for that item pass. Print
 * messages of priority 1 arrive as plain text and higher ones as enciphered lines, which Line
 * rebuilds for comparison. The final test calls ChooseDestination directly and needs no child.
 */
#include "PELMWebTrace.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "KORDialog.h"
#include "PELMWebCustomBase.h"
#include "PELMWebTraceCipher.h"
#include "PELMWebTraceOutput.h"
#include "TestEnvironment.h"
#include "TraceTestSupport.h"

namespace {

using pelmweb_test::ReadTextFile;
using pelmweb_test::TempFolder;
using pelmweb_test::WriteTextFile;
using trace_test::RunInChild;
using trace_test::SetItem;

using EnvList = std::vector<std::pair<const char*, std::optional<std::string>>>;

// Runs `body` in a child whose trace variables are exactly `env` (the others
// unset) and whose settings folder is `settings`.
int TraceChild(const EnvList& env, const std::string& settings, const std::function<int()>& body) {
  // The variables are changed inside the child, so the parent and the tests after it keep their
  // own environment. The result is what `body` returns, which the callers use to tell their
  // failures apart.
  return RunInChild([&] {
    // Starts from a clean state: a trace variable set in the shell that runs the tests would
    // otherwise choose another destination or key.
    for (const char* name :
         {"KOBALOUTPUT", "RZV_LOG_NAME", "BRQ_RZV_OUT", "BRQ_RZV_SLASH", PELMWebTraceCipher::kKeyVariable})
      ::unsetenv(name);
    // Applied after the clearing above, so an entry without a value simply leaves its name unset.
    for (const auto& [name, value] : env) {
      if (value)
        ::setenv(name, value->c_str(), 1);
      else
        ::unsetenv(name);
    }
    ::setenv("KORUserSettingPath", settings.c_str(), 1);
    return body();
  });
}

// The line an enciphered message must produce: a marker, the length of the plain text, a colon,
// the enciphered text and a line feed. The length is needed because the text covers whole 8-byte
// blocks, so "1" becomes "@#$1:" with 16 characters after it, and the reader has to know where the
// message ends.
std::string Line(const std::string& plain, const PELMWebTraceCipher::Key& key = PELMWebTraceCipher::DefaultKey()) {
  return "@#$" + std::to_string(plain.size()) + ":" + PELMWebTraceCipher::Encode(plain.data(), plain.size(), key) +
         "\n";
}

TEST(PELMWebTrace, PlainAndEncipheredMessagesReachTheFile) {
  TempFolder folder;
  const std::string file = folder / "run_Trace_D7.txt";
  WriteTextFile(file, "an earlier trace that must go");
  ASSERT_EQ(TraceChild({{"KOBALOUTPUT", folder / "run"}}, folder.Path(),
                       [] {
                         PELMWebHeadlessHost host;
                         PELMWebTraceItem* item = SetItem("Item", true, 1);
                         if (item == nullptr) return 1;
                         // Nothing is added to a plain message, not even a line feed, so the
                         // enciphered line that follows starts right behind "plain 1".
                         PELMWebTrace::Print("Item", 1, "plain %d", 1);
                         PELMWebTrace::Print("Item", 2, "not written: priority above the item's");
                         // Raising the item's priority takes effect at the next call: the same
                         // priority 2 that was refused a moment ago now passes.
                         item->SetPriority(2);
                         PELMWebTrace::Print("Item", 2, "secret %s", "text");
                         PELMWebTrace::Print("Item", 1, " and plain again\n");
                         // PrintDefault names no item and is not filtered by one. Its first
                         // argument chooses the form: 0 writes plain text, 1 an enciphered line.
                         PELMWebTrace::PrintDefault(0, "default %d;", 7);
                         PELMWebTrace::PrintDefault(1, "default enciphered");
                         return 0;
                       }),
            0);
  EXPECT_EQ(ReadTextFile(file).value_or("missing"),
            "plain 1" + Line("secret text") + " and plain again\n" + "default 7;" + Line("default enciphered"));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // Readable and writable by the owner alone, also when a file of that name stood there before the
  // run.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(PELMWebTrace, PrintDataLengths) {
  TempFolder folder;
  ASSERT_EQ(TraceChild({{"KOBALOUTPUT", folder / "data"}}, folder.Path(),
                       [] {
                         PELMWebHeadlessHost host;
                         // Priority 9 lets both kinds through, so whatever is absent from the file
                         // was left out because of its length or null pointer and not by the
                         // filter.
                         if (SetItem("Data", true, 9) == nullptr) return 1;
                         const char bytes[] = "123456789";
                         PELMWebTrace::PrintData("Data", 1, bytes, 0);   // nothing
                         PELMWebTrace::PrintData("Data", 2, bytes, 0);   // a line of length 0
                         PELMWebTrace::PrintData("Data", 2, bytes, 1);   // 16 characters
                         PELMWebTrace::PrintData("Data", 2, bytes, 8);   // 16 characters
                         PELMWebTrace::PrintData("Data", 2, bytes, 9);   // 32 characters
                         PELMWebTrace::PrintData("Data", 1, bytes, -1);  // nothing
                         PELMWebTrace::PrintData("Data", 2, bytes, -5);  // nothing
                         // Null data writes nothing even though a positive length is given; the
                         // expected text has no trace of this call.
                         PELMWebTrace::PrintData("Data", 1, nullptr, 4);
                         PELMWebTrace::PrintData("Data", 1, "a\0b", 3);  // the bytes as given
                         return 0;
                       }),
            0);
  // The zero-length enciphered call still leaves its header and line feed, while the negative
  // lengths leave nothing. The last string is built with an explicit length, because otherwise it
  // would end at its zero byte.
  const std::string expected = "@#$0:\n" + Line("1") + Line("12345678") + Line("123456789") + std::string("a\0b", 3);
  EXPECT_EQ(ReadTextFile(folder / "data_Trace_D7.txt").value_or("missing"), expected);
  EXPECT_EQ(Line("1").size(), 5u + 16u + 1u);  // "@#$1:", one block, line feed
  // Nine bytes need two blocks of eight, hence 32 characters: 5 + 32 + 1 = 38.
  EXPECT_EQ(Line("123456789").size(), 5u + 32u + 1u);
}

TEST(PELMWebTrace, ConsoleIsStandardErrorWithoutEncipheredMessages) {
  // The word is recognised in any mix of upper and lower case.
  for (const char* word : {"console", "CoNsOlE", "CONSOLE"}) {
    SCOPED_TRACE(word);
    TempFolder folder;
    const std::string err = folder / "stderr";
    ASSERT_EQ(TraceChild({{"KOBALOUTPUT", std::string(word)}}, folder.Path(),
                         [&] {
                           // Sends the child's standard error to a file that the parent can read
                           // after the child has ended.
                           if (std::freopen(err.c_str(), "wb", stderr) == nullptr) return 1;
                           PELMWebHeadlessHost host;
                           // With priority 9 the filter accepts the message of priority 3 below,
                           // so its absence is due to the console destination.
                           if (SetItem("Item", true, 9) == nullptr) return 1;
                           PELMWebTrace::Print("Item", 1, "seen ");
                           PELMWebTrace::Print("Item", 3, "dropped");
                           PELMWebTrace::Print("Item", 1, "and seen");
                           return 0;
                         }),
              0);
    EXPECT_EQ(ReadTextFile(err).value_or("missing"), "seen and seen");
  }
}

TEST(PELMWebTrace, FileNameRules) {
  TempFolder folder;
  // When RZV_LOG_NAME names a log, the path is BRQ_RZV_OUT, then BRQ_RZV_SLASH, then that name,
  // and KOBALOUTPUT no longer chooses the file. If either of the other two is unset the output
  // stays off; it does not fall back to the KOBALOUTPUT file.
  struct Row {
    const char* label;
    EnvList env;
    std::string written;  // the file that gets the message; empty: none
  } rows[] = {
      {"KOBALOUTPUT prefix", {{"KOBALOUTPUT", folder / "k"}}, folder / "k_Trace_D7.txt"},
      {"RZV name",
       {{"KOBALOUTPUT", folder / "k2"},
        {"RZV_LOG_NAME", "log"},
        {"BRQ_RZV_OUT", folder.Path()},
        {"BRQ_RZV_SLASH", "/"}},
       folder / "log_Trace_D7.txt"},
      {"RZV name without slash",
       {{"KOBALOUTPUT", folder / "k3"}, {"RZV_LOG_NAME", "log3"}, {"BRQ_RZV_OUT", folder.Path()}},
       ""},
      {"RZV name without out", {{"KOBALOUTPUT", folder / "k4"}, {"RZV_LOG_NAME", "log4"}, {"BRQ_RZV_SLASH", "/"}}, ""},
      {"empty RZV name", {{"KOBALOUTPUT", folder / "k5"}, {"RZV_LOG_NAME", ""}}, folder / "k5_Trace_D7.txt"},
      {"folder missing", {{"KOBALOUTPUT", folder / "no/such/folder/k"}}, ""},
      {"name too long", {{"KOBALOUTPUT", folder.Path() + "/" + std::string(4096, 'n')}}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // 1 means the output is on and 0 that it is off. A result of 2 would mean no item could be
    // made, which must not happen even in the rows where no file can be opened.
    const int enabled = TraceChild(row.env, folder.Path(), [] {
      PELMWebHeadlessHost host;
      if (SetItem("Item", true, 1) == nullptr) return 2;
      PELMWebTrace::Print("Item", 1, "message");
      // Asked after the message, so an open that fails has already turned the output off.
      return PELMWebTraceOutput::IsEnabled() ? 1 : 0;
    });
    EXPECT_EQ(enabled, row.written.empty() ? 0 : 1);
    if (!row.written.empty()) {
      EXPECT_EQ(ReadTextFile(row.written).value_or("missing"), "message");
    }
  }
  // Nothing else was made: the RZV rows without a file opened no KOBALOUTPUT file.
  EXPECT_FALSE(ReadTextFile(folder / "k3_Trace_D7.txt"));
  // A fallback to KOBALOUTPUT would have left its file here.
  EXPECT_FALSE(ReadTextFile(folder / "k4_Trace_D7.txt"));
}

TEST(PELMWebTrace, NothingWithoutRequestOrDocument) {
  TempFolder folder;
  // No KOBALOUTPUT: no dialog, no file; setting it later changes nothing.
  EXPECT_EQ(TraceChild({}, folder.Path(),
                       [&] {
                         PELMWebHeadlessHost host;
                         // The first call finds no request and settles the matter for the whole
                         // process; the variable set afterwards is not looked at again.
                         PELMWebTrace::Print("Item", 1, "x");
                         ::setenv("KOBALOUTPUT", (folder / "late").c_str(), 1);
                         PELMWebTrace::PrintDefault(0, "y");
                         PELMWebTrace::Print("Item", 1, "z");
                         return PELMWebTrace::GetTraceDialog() == nullptr && !PELMWebTrace::IsTraceAllowed() ? 0 : 1;
                       }),
            0);
  EXPECT_FALSE(ReadTextFile(folder / "late_Trace_D7.txt"));

  // No main document yet: nothing, and the dialog is made at the first call
  // that finds one; it goes with its document and comes back with the next.
  EXPECT_EQ(TraceChild({{"KOBALOUTPUT", folder / "doc"}}, folder.Path(),
                       [] {
                         PELMWebTrace::Print("Item", 1, "before any document");
                         // The return values 1 to 6 number the checks in order, so the failing
                         // step can be read from the child's result.
                         if (PELMWebTrace::GetTraceDialog() != nullptr) return 1;
                         {
                           // The host stands for the main document. Leaving this block ends it,
                           // and the dialog has to be gone with it.
                           PELMWebHeadlessHost host;
                           PELMWebTrace::Print("Item", 1, "makes the dialog");
                           if (PELMWebTrace::GetTraceDialog() == nullptr) return 2;
                           if (PELMWebTrace::GetTraceDialog()->GetVisibility() != KORDlgShow) return 3;
                           // The call before made the dialog and the item, but new items start
                           // unselected, so its own message was filtered out. Only from here on
                           // does the item let messages pass.
                           SetItem("Item", true, 1);
                           PELMWebTrace::Print("Item", 1, "first;");
                         }
                         if (PELMWebTrace::GetTraceDialog() != nullptr) return 4;
                         PELMWebTrace::Print("Item", 1, "no document again");
                         PELMWebHeadlessHost host;
                         // Set before the first trace call under this host, because that call
                         // makes the dialog and decides whether it is shown.
                         host.GetCustom()->_rzvMode = 1;
                         PELMWebTrace::Print("Item", 1, "new dialog, hidden in RZV mode");
                         if (PELMWebTrace::GetTraceDialog() == nullptr) return 5;
                         if (PELMWebTrace::GetTraceDialog()->GetVisibility() != KORDlgHide) return 6;
                         // The new dialog has items of its own, so the selection made in the
                         // earlier one no longer counts and must be repeated.
                         SetItem("Item", true, 1);
                         PELMWebTrace::Print("Item", 1, "second");
                         return 0;
                       }),
            0);
  // Both parts are in one file: the output stays open across the change of document and is not
  // started afresh by the second dialog.
  EXPECT_EQ(ReadTextFile(folder / "doc_Trace_D7.txt").value_or("missing"), "first;second");
}

TEST(PELMWebTrace, AClosedDialogStaysHiddenAndTracingGoesOn) {
  TempFolder folder;
  ASSERT_EQ(TraceChild({{"KOBALOUTPUT", folder / "closed"}}, folder.Path(),
                       [] {
                         PELMWebHeadlessHost host;
                         if (SetItem("Item", true, 1) == nullptr) return 1;
                         PELMWebTraceDialog* dialog = PELMWebTrace::GetTraceDialog();
                         PELMWebTrace::Print("Item", 1, "before;");
                         if (dialog->UserCloseWindow() != S_OK || dialog->GetVisibility() != KORDlgHide) return 2;
                         PELMWebTrace::Print("Item", 1, "after");
                         // The later message must neither replace the dialog nor show it again,
                         // hence the comparison of both the pointer and the visibility.
                         return PELMWebTrace::GetTraceDialog() == dialog && dialog->GetVisibility() == KORDlgHide ? 0
                                                                                                                  : 3;
                       }),
            0);
  EXPECT_EQ(ReadTextFile(folder / "closed_Trace_D7.txt").value_or("missing"), "before;after");
}

TEST(PELMWebTrace, NewItemsAreMadeAndFiltered) {
  TempFolder folder;
  // Written before the child starts, since the dialog takes its settings from this file when it is
  // made.
  WriteTextFile(folder / "PELMARWebViewerTrace.xml",
                "<PELMARWebViewerTrace AutoSelect=\"no\" AutoPriority=\"1\">"
                "<Known Selected=\"yes\" Priority=\"2\"/></PELMARWebViewerTrace>");
  ASSERT_EQ(TraceChild({{"KOBALOUTPUT", folder / "items"}}, folder.Path(),
                       [] {
                         PELMWebHeadlessHost host;
                         // The message is refused, but the call still makes an item for the
                         // unknown name, so that a user can find and select it in the dialog.
                         PELMWebTrace::Print("Unseen", 1, "filtered out");
                         PELMWebTrace::Print("Known", 2, "known;");
                         PELMWebTrace::Print("Known", 3, "above its priority");
                         PELMWebTraceDialog* dialog = PELMWebTrace::GetTraceDialog();
                         // Two items for three calls: the second message for Known uses the item
                         // that is already there.
                         if (dialog == nullptr || dialog->GetItemCount() != 2) return 1;
                         // Items are counted from 1 in the order they were first used, so Unseen
                         // is the first.
                         PELMWebTraceItem* unseen = dialog->GetItemAt(1);
                         if (unseen->GetTitle() != "Unseen" || unseen->IsSelected() || unseen->GetPriority() != 1)
                           return 2;
                         return 0;
                       }),
            0);
  EXPECT_EQ(ReadTextFile(folder / "items_Trace_D7.txt").value_or("missing"), Line("known;"));
}

TEST(PELMWebTrace, LongMessagesAreCutAtACharacterBoundary) {
  TempFolder folder;
  // The most bytes a formatted message can have, as one byte of the buffer goes to the terminator.
  const std::size_t room = PELMWebTrace::kFormatBufferSize - 1;
  ASSERT_EQ(TraceChild({{"KOBALOUTPUT", folder / "long"}}, folder.Path(),
                       [&] {
                         PELMWebHeadlessHost host;
                         if (SetItem("Item", true, 1) == nullptr) return 1;
                         // "é" (two bytes) would straddle the end of the buffer.
                         const std::string straddling = std::string(room - 1, 'a') + "\xC3\xA9" + "tail";
                         // The first byte of the two-byte character would take the last free place
                         // and the second would not fit. Cutting between them would leave invalid
                         // UTF-8, so the whole character goes and room - 1 bytes remain.
                         PELMWebTrace::Print("Item", 1, "%s", straddling.c_str());
                         // A visible mark for where the first message ended; without it the two
                         // cut messages could not be told apart as clearly.
                         PELMWebTrace::Print("Item", 1, "|");
                         const std::string far = std::string(40000, 'b');
                         PELMWebTrace::Print("Item", 1, "%s", far.c_str());
                         return 0;
                       }),
            0);
  // The second message has only one-byte characters, so it is cut at exactly `room` bytes.
  EXPECT_EQ(ReadTextFile(folder / "long_Trace_D7.txt").value_or("missing"),
            std::string(room - 1, 'a') + "|" + std::string(room, 'b'));
}

TEST(PELMWebTrace, FileIsNotOpenedThroughASymbolicLink) {
  TempFolder folder;
  WriteTextFile(folder / "victim", "keep");
  // The link carries the very name the output will build from its prefix, so opening it the
  // ordinary way would lead to the other file.
  ASSERT_EQ(::symlink((folder / "victim").c_str(), (folder / "link_Trace_D7.txt").c_str()), 0);
  EXPECT_EQ(TraceChild({{"KOBALOUTPUT", folder / "link"}}, folder.Path(),
                       [] {
                         PELMWebHeadlessHost host;
                         if (SetItem("Item", true, 1) == nullptr) return 2;
                         PELMWebTrace::Print("Item", 1, "must not reach the victim");
                         return PELMWebTraceOutput::IsEnabled() ? 1 : 0;
                       }),
            0);
  // Checked besides the child's result, because an open that truncated the target and was then
  // given up would also report the output as off.
  EXPECT_EQ(ReadTextFile(folder / "victim").value_or("missing"), "keep");
}

// What may sit at the trace file's name and must be left alone: the output
// turns off at once, without waiting and without touching it.
TEST(PELMWebTrace, OnlyARegularFileOfOurOwnWithOneNameIsWritten) {
  struct Row {
    const char* what;
    std::function<bool(const std::string& at, const std::string& folder)> plant;  // false: cannot here
    bool keepsText;  // the planted file's text must stay "keep"
  };
  const Row kRows[] = {
      {"a FIFO (opening it for writing would wait for a reader)",
       [](const std::string& at, const std::string&) { return ::mkfifo(at.c_str(), 0600) == 0; }, false},
      {"a hard link to another file",
       [](const std::string& at, const std::string& folder) {
         WriteTextFile(folder + "/victim", "keep");
         return ::link((folder + "/victim").c_str(), at.c_str()) == 0;
       },
       true},
      {"a file of another user",
       [](const std::string& at, const std::string&) {
         WriteTextFile(at, "keep");
         // Giving a file to another user needs root. Without it the row reports false and is
         // passed over.
         return ::geteuid() == 0 && ::chown(at.c_str(), 65534, 65534) == 0;
       },
       true},
      {"a character device (the null device, which root may make)",
       [](const std::string& at, const std::string&) {
         return ::geteuid() == 0 && ::mknod(at.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
       },
       false},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    // A fresh folder for each row, so a file left by a row that could not be planted completely
    // does not get in the way of the next.
    TempFolder folder;
    const std::string at = folder / "p_Trace_D7.txt";
    if (!row.plant(at, folder.Path())) continue;
    struct stat before {};
    // lstat describes the entry itself and opens nothing, so it cannot block on the FIFO.
    ASSERT_EQ(::lstat(at.c_str(), &before), 0);
    EXPECT_EQ(TraceChild({{"KOBALOUTPUT", folder / "p"}}, folder.Path(),
                         [] {
                           ::alarm(20);  // a hang fails the test instead of the suite
                           PELMWebHeadlessHost host;
                           if (SetItem("Item", true, 1) == nullptr) return 2;
                           PELMWebTrace::Print("Item", 1, "must not be written");
                           return PELMWebTraceOutput::IsEnabled() ? 1 : 0;
                         }),
              0);
    struct stat after {};
    ASSERT_EQ(::lstat(at.c_str(), &after), 0);
    // Mode and owner must be as before: the output may not replace the entry, change its
    // permissions or take it over.
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    // Only rows that planted text are read back. Opening the FIFO for reading here would wait for
    // a writer that never comes.
    if (row.keepsText) {
      EXPECT_EQ(ReadTextFile(at).value_or("missing"), "keep");
    }
  }
}

// A message far larger than the memory the process may still take is
// written whole: its line is enciphered piece by piece, and no exception
// (std::bad_alloc) leaves the trace call.
TEST(PELMWebTrace, AVeryLongEncipheredMessageNeedsNoMemory) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reserves a huge range of addresses for its shadow memory, so a limit on the
  // address space would break the process itself.
  GTEST_SKIP() << "the address space cannot be limited under AddressSanitizer";
#else
  TempFolder folder;
  // 96 MiB, or 100663296 bytes. The enciphered text is twice that, 192 MiB, far more than the 64
  // MiB of growth allowed below. It is also a multiple of 8, so the last block is full.
  constexpr std::size_t kLength = 96u << 20;
  EXPECT_EQ(TraceChild({{"KOBALOUTPUT", folder / "big"}}, folder.Path(),
                       [] {
                         PELMWebHeadlessHost host;
                         if (SetItem("Item", true, 9) == nullptr) return 2;
                         std::string data(kLength, 'x');
                         // Makes the last block differ from all the others, so the check of the
                         // file's end can tell it from a block in the middle.
                         data[kLength - 1] = 'y';
                         // From here on the process may grow by 64 MiB: the
                         // line (twice the data) cannot be built whole.
                         rlimit limit{};
                         if (::getrlimit(RLIMIT_AS, &limit) != 0) return 3;
                         // The first number in this file is the process's total size in pages, the
                         // quantity that RLIMIT_AS limits. Multiplied by the page size it gives
                         // bytes.
                         std::FILE* maps = std::fopen("/proc/self/statm", "r");
                         unsigned long pages = 0;
                         if (maps == nullptr || std::fscanf(maps, "%lu", &pages) != 1) return 3;
                         std::fclose(maps);
                         // The data is already allocated and so is part of the measured size; the
                         // 64 MiB are what may be added from now on.
                         limit.rlim_cur = pages * static_cast<unsigned long>(::sysconf(_SC_PAGESIZE)) + (64u << 20);
                         if (::setrlimit(RLIMIT_AS, &limit) != 0) return 3;
                         // The cast loses nothing: 100663296 is well below the largest 32-bit int.
                         PELMWebTrace::PrintData("Item", 2, data.data(), static_cast<int>(data.size()));
                         // An output that is still on means no write failed on the way.
                         return PELMWebTraceOutput::IsEnabled() ? 0 : 4;
                       }),
            0);
  struct stat info {};
  ASSERT_EQ(::stat((folder / "big_Trace_D7.txt").c_str(), &info), 0);
  const std::string header = "@#$" + std::to_string(kLength) + ":";
  // The header "@#$100663296:" has 13 characters, the text 201326592, and the line feed adds one:
  // 201326606 bytes in all.
  EXPECT_EQ(static_cast<std::size_t>(info.st_size), header.size() + PELMWebTraceCipher::TextLength(kLength) + 1);
  // The end of the line is the last block's text: the same as enciphering it alone.
  std::FILE* file = std::fopen((folder / "big_Trace_D7.txt").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // Seventeen bytes from the end: the 16 characters of one block and the line feed.
  std::fseek(file, -17, SEEK_END);
  char tail[17];
  ASSERT_EQ(std::fread(tail, 1, 17, file), 17u);
  std::fclose(file);
  const std::string lastBlock = std::string(7, 'x') + "y";
  EXPECT_EQ(std::string(tail, 17),
            PELMWebTraceCipher::Encode(lastBlock.data(), 8, PELMWebTraceCipher::DefaultKey()) + "\n");
#endif
}

TEST(PELMWebTrace, AFailedWriteTurnsTheOutputOff) {
  TempFolder folder;
  EXPECT_EQ(TraceChild({{"KOBALOUTPUT", folder / "full"}}, folder.Path(),
                       [] {
                         // Passing the file size limit raises SIGXFSZ, which would end the process
                         // by default. Ignored, it lets the write fail with an error that the
                         // output can react to.
                         std::signal(SIGXFSZ, SIG_IGN);
                         // Eight bytes: the first message of 5 fits, and of the second only "678"
                         // does.
                         const rlimit limit{8, 8};
                         if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
                         PELMWebHeadlessHost host;
                         if (SetItem("Item", true, 1) == nullptr) return 2;
                         PELMWebTrace::Print("Item", 1, "12345");
                         // The first write stayed within the limit, so the output has to be on
                         // still; otherwise the check after the second would prove nothing.
                         if (!PELMWebTraceOutput::IsEnabled()) return 3;
                         PELMWebTrace::Print("Item", 1, "6789abcdef");  // passes the limit
                         if (PELMWebTraceOutput::IsEnabled()) return 4;
                         PELMWebTrace::Print("Item", 1, "x");
                         return 0;
                       }),
            0);
  // What fit before the limit, then nothing more.
  EXPECT_EQ(ReadTextFile(folder / "full_Trace_D7.txt").value_or("missing"), "12345678");
}

TEST(PELMWebTrace, LinesOfSeveralThreadsNeverInterleave) {
  TempFolder folder;
  constexpr int kThreads = 4;
  constexpr int kLines = 300;
  ASSERT_EQ(TraceChild({{"KOBALOUTPUT", folder / "threads"}}, folder.Path(),
                       [] {
                         // Outlives the threads, which are all joined before the child returns, so
                         // the document is there for each of their calls.
                         PELMWebHeadlessHost host;
                         std::vector<std::thread> threads;
                         for (int t = 0; t < kThreads; ++t)
                           threads.emplace_back([t] {
                             const std::string name = "Thread" + std::to_string(t);
                             for (int i = 0; i < kLines; ++i) {
                               // Each thread makes its own item while the others may already be
                               // tracing, so adding items is tested alongside writing.
                               if (i == 0) SetItem(name.c_str(), true, 2);
                               // Priority 2 gives enciphered lines, each with its own line feed,
                               // and 0 to 39 stars vary their length. A piece of another thread's
                               // line inside one would break its header or its decoding.
                               PELMWebTrace::Print(name.c_str(), 2, "thread %d line %d %s", t, i,
                                                   std::string(static_cast<std::size_t>(i % 40), '*').c_str());
                             }
                           });
                         for (std::thread& thread : threads) thread.join();
                         return 0;
                       }),
            0);
  const std::string trace = ReadTextFile(folder / "threads_Trace_D7.txt").value_or("");
  // For each thread the line number expected next; it starts at 0 and goes up with each line
  // found.
  std::vector<int> next(kThreads, 0);
  std::size_t pos = 0;
  int lines = 0;
  while (pos < trace.size()) {
    const std::size_t end = trace.find('\n', pos);
    // Also catches a last line that was cut off before its line feed.
    ASSERT_NE(end, std::string::npos);
    const std::string line = trace.substr(pos, end - pos);
    ASSERT_EQ(line.rfind("@#$", 0), 0u) << line;
    const std::size_t colon = line.find(':');
    std::string plain, error;
    // The digits between the marker and the colon are the plain length. In "@#$15:" the colon is
    // at 5, so two characters are taken from position 3.
    ASSERT_TRUE(PELMWebTraceCipher::Decode(line.substr(colon + 1), std::stoul(line.substr(3, colon - 3)),
                                           PELMWebTraceCipher::DefaultKey(), plain, error))
        << error;
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(plain.c_str(), "thread %d line %d", &t, &i), 2) << plain;
    // Has to come before the next line, which uses t as an index.
    ASSERT_TRUE(t >= 0 && t < kThreads);
    EXPECT_EQ(i, next[static_cast<std::size_t>(t)]++);  // each thread's lines in its order
    ++lines;
    pos = end + 1;
  }
  // 4 × 300 = 1200. Together with the order check above, this shows that no line was lost or
  // written twice.
  EXPECT_EQ(lines, kThreads * kLines);
}

TEST(PELMWebTrace, KeySetting) {
  TempFolder folder;
  // The same key as the first row's hexadecimal digits, taken eight at a time, with the first
  // digit the most significant.
  const PELMWebTraceCipher::Key site = {0x00010203u, 0x04050607u, 0x08090A0Bu, 0x0C0D0E0Fu};
  struct Row {
    const char* value;
    std::string expected;
  } rows[] = {
      {"000102030405060708090a0b0c0d0e0f", "plain;" + Line("enciphered", site)},
      {"", "plain;" + Line("enciphered")},
      {"not a key", "plain;"},  // nothing can be enciphered: those messages are dropped
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    // A prefix for each row keeps one key's output from being read as another's.
    const std::string prefix = folder / ("key" + std::to_string(n++));
    ASSERT_EQ(
        TraceChild({{"KOBALOUTPUT", prefix}, {PELMWebTraceCipher::kKeyVariable, std::string(row.value)}}, folder.Path(),
                   [] {
                     PELMWebHeadlessHost host;
                     if (SetItem("Item", true, 2) == nullptr) return 1;
                     // Plain messages do not depend on the key, so they must arrive even when its
                     // value cannot be used.
                     PELMWebTrace::Print("Item", 1, "plain;");
                     PELMWebTrace::Print("Item", 2, "enciphered");
                     return 0;
                   }),
        0);
    EXPECT_EQ(ReadTextFile(prefix + "_Trace_D7.txt").value_or("missing"), row.expected);
  }
}

// The destination as the environment names it (no state involved).
TEST(PELMWebTraceOutput, ChooseDestination) {
  using D = PELMWebTraceOutput::Destination;
  struct Row {
    const char* kobal;
    const char* log;
    const char* out;
    const char* slash;
    // A log name outranks the word console: "console" with log, /o and / gives the file
    // /o/log_Trace_D7.txt. The word must match as a whole, so "consoles" is an ordinary prefix.
    D destination;
    std::string name;
  } rows[] = {
      {"p", nullptr, nullptr, nullptr, D::kFile, "p_Trace_D7.txt"},
      {"ConSole", nullptr, nullptr, nullptr, D::kConsole, ""},
      {"consoles", nullptr, nullptr, nullptr, D::kFile, "consoles_Trace_D7.txt"},
      {"", nullptr, nullptr, nullptr, D::kNone, ""},
      {nullptr, nullptr, nullptr, nullptr, D::kNone, ""},
      {"console", "log", "/o", "/", D::kFile, "/o/log_Trace_D7.txt"},
      {nullptr, "log", "", "", D::kFile, "log_Trace_D7.txt"},
      {"p", "log", nullptr, "/", D::kNone, ""},
      {"p", "", "/o", "/", D::kFile, "p_Trace_D7.txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.kobal ? row.kobal : "(unset)") + " " + (row.log ? row.log : "(unset)"));
    pelmweb_test::ScopedEnv kobal("KOBALOUTPUT", row.kobal), log("RZV_LOG_NAME", row.log), out("BRQ_RZV_OUT", row.out),
        slash("BRQ_RZV_SLASH", row.slash);
    // Filled beforehand, so that a result without a file must visibly clear the name instead of
    // leaving it untouched.
    std::string name = "stale";
    EXPECT_EQ(PELMWebTraceOutput::ChooseDestination(name), row.destination);
    EXPECT_EQ(name, row.name);
  }
  // The name must fit in 4096 bytes with its terminator.
  const std::string fits(4096 - 1 - std::string("_Trace_D7.txt").size(), 'x');
  std::string name;
  {
    pelmweb_test::ScopedEnv kobal("KOBALOUTPUT", fits.c_str()), log("RZV_LOG_NAME", nullptr);
    EXPECT_EQ(PELMWebTraceOutput::ChooseDestination(name), D::kFile);
    // The suffix has 13 characters, so the prefix has 4096 - 1 - 13 = 4082 and the name 4095,
    // which leaves one byte for the terminator.
    EXPECT_EQ(name.size(), 4095u);
  }
  {
    pelmweb_test::ScopedEnv kobal("KOBALOUTPUT", (fits + "x").c_str()), log("RZV_LOG_NAME", nullptr);
    // One character more makes 4096, with no place for the terminator. The name is refused rather
    // than shortened, since a shortened one would be a different file.
    EXPECT_EQ(PELMWebTraceOutput::ChooseDestination(name), D::kNone);
    EXPECT_EQ(name, "");
  }
}

}  // namespace
