// Progress of long work: the reports listeners hear (spacing, the end,
// cancelling), a model fetched slowly from a local server, and the archiver.
#include "PELMWebProgress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KORHttpClient.h"
#include "KORRawCollPV.h"
#include "PELMWebProgressNotification.h"
#include "PELMWebTestHttpServer.h"
#include "PELMWebViewerArchiver.h"
#include "PELMWebViewerTools.h"

namespace {

struct Heard {
  std::string operation, subject;
  long long done, total, filesDone, filesTotal;
  bool finished, succeeded;
};

// Listens while it lives; `cancelWhen` (may be empty) decides whether to
// cancel each report.
class Listener {
 public:
  explicit Listener(std::function<bool(const Heard&)> cancelWhen = {}) : _cancelWhen(std::move(cancelWhen)) {
    _subscription =
        PELMWebProgress::Subscribe([this](const char* event, void*, KORNotification* notification, void*, KORCallback) {
          EXPECT_STREQ(event, PELMWebProgress::EVENT());
          auto* n = dynamic_cast<PELMWebProgressNotification*>(notification);
          ASSERT_NE(n, nullptr);
          const Heard heard{n->GetOperation(), n->GetSubject(),    n->GetDone(),    n->GetTotal(),
                            n->GetFilesDone(), n->GetFilesTotal(), n->IsFinished(), n->Succeeded()};
          heards.push_back(heard);
          if (_cancelWhen && _cancelWhen(heard)) n->Cancel();
        });
  }
  ~Listener() { PELMWebProgress::Unsubscribe(_subscription); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  std::vector<Heard> heards;

 private:
  std::function<bool(const Heard&)> _cancelWhen;
  KORCallback _subscription = 0;
};

TEST(PELMWebProgress, ReportsAreSpacedAndTheEndIsToldOnce) {
  Listener listener;
  {
    PELMWebProgress work("pack", "a.arc", 300, 3);
    EXPECT_TRUE(work.Report(100, 1));  // the first is always told
    EXPECT_TRUE(work.Report(150, 1));  // too soon after it
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_TRUE(work.Advance(50));
    work.Finish(true);
    work.Finish(false);
    EXPECT_TRUE(work.Report(300));
  }
  {
    PELMWebProgress dropped("download", "http://h/m.stl");  // ended without Finish: a failure
  }
  ASSERT_EQ(listener.heards.size(), 4u);
  EXPECT_EQ(listener.heards[0].done, 100);
  EXPECT_EQ(listener.heards[0].filesDone, 1);
  EXPECT_EQ(listener.heards[0].filesTotal, 3);
  EXPECT_EQ(listener.heards[0].total, 300);
  EXPECT_FALSE(listener.heards[0].finished);
  EXPECT_EQ(listener.heards[1].done, 200);
  EXPECT_TRUE(listener.heards[2].finished);
  EXPECT_TRUE(listener.heards[2].succeeded);
  EXPECT_EQ(listener.heards[3].operation, "download");
  EXPECT_EQ(listener.heards[3].subject, "http://h/m.stl");
  EXPECT_EQ(listener.heards[3].total, -1);
  EXPECT_TRUE(listener.heards[3].finished);
  EXPECT_FALSE(listener.heards[3].succeeded);
}

TEST(PELMWebProgress, ACancelStopsTheWorkForGood) {
  {
    Listener listener([](const Heard& h) { return h.done >= 10; });
    PELMWebProgress work("unpack", "x");
    EXPECT_TRUE(work.Report(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_FALSE(work.Report(10));
    EXPECT_FALSE(work.Report(11));
    EXPECT_TRUE(work.Cancelled());
    work.Finish(true);
    ASSERT_FALSE(listener.heards.empty());
    EXPECT_FALSE(listener.heards.back().succeeded);  // cancelled work did not do all it had to
  }
  // A request to stop reaches work without listeners, until it is cleared.
  PELMWebProgress::RequestCancel();
  {
    PELMWebProgress work("md5", "f");
    EXPECT_FALSE(work.Report(1));
  }
  PELMWebProgress::ClearCancelRequest();
  PELMWebProgress work("md5", "f");
  EXPECT_TRUE(work.Report(1));
}

TEST(PELMWebProgress, AddressesAreToldWithoutTheirUserInformation) {
  const struct {
    const char* given;
    const char* told;
  } rows[] = {
      {"http://user:secret@host:8080/m.stl?a=b@c", "http://host:8080/m.stl?a=b@c"},
      {"https://token@host", "https://host"},
      {"http://host/a@b/m.stl", "http://host/a@b/m.stl"},
      {"/models/m@2.stl", "/models/m@2.stl"},
      {"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.given);
    Listener listener;
    PELMWebProgress work("download", row.given);
    work.Finish(true);
    ASSERT_EQ(listener.heards.size(), 1u);
    EXPECT_EQ(listener.heards[0].subject, row.told);
  }
}

TEST(PELMWebProgress, AListenerMayEndItsOwnSubscription) {
  int calls = 0;
  KORCallback self = 0;
  self = PELMWebProgress::Subscribe([&](const char*, void*, KORNotification*, void*, KORCallback) {
    ++calls;
    EXPECT_EQ(PELMWebProgress::Unsubscribe(self), S_OK);
  });
  PELMWebProgress work("load", "STL");
  work.Report(0);
  work.Finish(true);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(PELMWebProgress::Unsubscribe(self), E_FAIL);
}

// A model sent slowly: the fetch reports growing counts and the total, and
// a listener can stop it, which fails the fetch and hands out nothing.
TEST(PELMWebProgress, AModelFetchReportsAndCanBeCancelled) {
  constexpr long long kTotal = 4LL << 20;
  PELMWebTestHttpServer server;
  ASSERT_TRUE(server.Running()) << server.StartError();
  server.Route("GET", "/slow.stl", PELMWebTestHttpResponse::Trickle(kTotal, 64 << 10, std::chrono::milliseconds(5)));

  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "whole");
    Listener listener([cancel](const Heard& h) { return cancel && h.done >= (1 << 20); });
    unsigned char* buffer = nullptr;
    int size = -1;
    std::string reason;
    const HRESULT rc =
        PELMWebViewerTools::GetFileContent(KORUnicodeString(server.Url("/slow.stl").c_str()), buffer, size, &reason);
    std::unique_ptr<unsigned char[]> owned(buffer);
    ASSERT_GE(listener.heards.size(), 3u);
    long long previous = -1;
    for (const Heard& h : listener.heards) {
      EXPECT_EQ(h.operation, "download");
      EXPECT_EQ(h.subject, server.Url("/slow.stl"));
      EXPECT_GE(h.done, previous);
      previous = h.done;
    }
    EXPECT_EQ(listener.heards.back().total, kTotal);
    EXPECT_TRUE(listener.heards.back().finished);
    if (cancel) {
      EXPECT_EQ(rc, E_FAIL);
      EXPECT_EQ(buffer, nullptr);
      EXPECT_EQ(size, 0);
      EXPECT_EQ(reason, "the transfer was cancelled");
      EXPECT_FALSE(listener.heards.back().succeeded);
      EXPECT_LT(previous, kTotal);
    } else {
      EXPECT_EQ(rc, S_OK);
      EXPECT_EQ(size, kTotal);
      EXPECT_TRUE(listener.heards.back().succeeded);
    }
  }
}

TEST(PELMWebProgress, TheArchiverCountsFilesAndBytes) {
  const std::string a(3u << 20, 'a'), b(1u << 20, 'b');
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "whole");
    Listener listener([cancel](const Heard& h) { return cancel && h.done > 0; });
    const void* bytes[] = {a.data(), b.data()};
    KORRawCollPV files;
    for (const void* p : bytes) files.Append(const_cast<void*>(p));
    const std::int32_t sizes[] = {static_cast<std::int32_t>(a.size()), static_cast<std::int32_t>(b.size())};
    KORListValKORUnicodeString names;
    names.Append("a.bin");
    names.Append("b.bin");
    char* archive = nullptr;
    ULONG archiveSize = 0;
    PELMWebViewerArchiver archiver;
    EXPECT_EQ(archiver.ArchiveFiles(files, sizes, "two.arc", names, archive, archiveSize), S_OK);
    std::unique_ptr<char, decltype(&std::free)> owned(archive, &std::free);
    ASSERT_FALSE(listener.heards.empty());
    const Heard& last = listener.heards.back();
    EXPECT_EQ(last.operation, "pack");
    EXPECT_EQ(last.subject, "two.arc");
    EXPECT_EQ(last.total, static_cast<long long>(a.size() + b.size()));  // in bytes of the input
    EXPECT_EQ(last.filesTotal, 2);
    EXPECT_TRUE(last.finished);
    if (cancel) {
      EXPECT_EQ(archive, nullptr);
      EXPECT_FALSE(last.succeeded);
    } else {
      EXPECT_NE(archive, nullptr);
      EXPECT_TRUE(last.succeeded);
      EXPECT_EQ(last.done, last.total);
      EXPECT_EQ(last.filesDone, 2);
    }
  }
}

}  // namespace
