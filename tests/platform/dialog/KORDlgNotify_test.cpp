/*
 * Checks where a blocking notice goes: to the installed sink, or to standard error when there is
 * none. A KORNoticeCapture is the sink while it lives and puts the previous one back at its end,
 * so captures have to end in reverse order. The sink is shared by all notify widgets, so a test
 * that changes it must restore it.
 */
#include "KORDlgNotify.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KORDlgDocument.h"
#include "KORNoticeCapture.h"

namespace {

TEST(KORDlgNotifyTest, DisplayBlockedReachesTheCapture) {
  auto* document = new KORDlgDocument(nullptr, "MainDocument", 0);
  {
    pelmweb_test::KORNoticeCapture capture;
    auto* notify = new KORDlgNotify(document, "Notify", 0x10100200);
    notify->DisplayBlocked("Connection to the server failed", "Load File Warning");
    // Without a parent nothing else frees the popup, so it needs its own request below, and its
    // notice carries an empty parent name.
    auto* popup = new KORDlgNotify(nullptr, "POPUP", 0x4000);
    popup->DisplayBlocked("Error while loading : m\xc3\xa9tal.vzm", "Warning");

    ASSERT_EQ(capture.Notices().size(), 2u);
    const pelmweb_test::KORNotice& first = capture.Notices()[0];
    EXPECT_EQ(first.title, "Load File Warning");
    EXPECT_EQ(first.message, "Connection to the server failed");
    EXPECT_EQ(first.window, "Notify");
    EXPECT_EQ(first.style, 0x10100200);
    EXPECT_EQ(first.parent, "MainDocument");
    EXPECT_EQ(capture.Notices()[1].message, "Error while loading : m\xc3\xa9tal.vzm");
    EXPECT_EQ(capture.Notices()[1].parent, "");

    EXPECT_EQ(notify->GetTitle(), "Load File Warning");
    EXPECT_EQ(notify->GetMessage(), "Connection to the server failed");
    EXPECT_EQ(notify->GetDisplayCount(), 1);
    notify->RequestDelayedDestruction();
    popup->RequestDelayedDestruction();
  }
  document->RequestDelayedDestruction();
}

TEST(KORDlgNotifyTest, CapturesNestAndRestoreTheSinkBefore) {
  auto* notify = new KORDlgNotify(nullptr, "Notify", 0);
  pelmweb_test::KORNoticeCapture outer;
  {
    pelmweb_test::KORNoticeCapture inner;
    notify->DisplayBlocked("inner", "T");
    EXPECT_EQ(inner.Notices().size(), 1u);
  }
  notify->DisplayBlocked("outer", "T");
  ASSERT_EQ(outer.Notices().size(), 1u);
  EXPECT_EQ(outer.Notices()[0].message, "outer");
  notify->RequestDelayedDestruction();
}

TEST(KORDlgNotifyTest, DefaultSinkWritesTitleAndMessageOnStandardError) {
  // Whatever a previous test left installed, the empty sink is the default.
  KORDlgNotify::NoticeSink previous = KORDlgNotify::SetNoticeSink(nullptr);
  auto* notify = new KORDlgNotify(nullptr, "Warning", 0x8040200);
  testing::internal::CaptureStderr();
  notify->DisplayBlocked("This value is too small to use exponential notation", "Forbidden value");
  // Empty texts are written too: the separator and the line end remain as a second line.
  notify->DisplayBlocked("", "");
  const std::string written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(written, "Forbidden value: This value is too small to use exponential notation\n: \n");
  notify->RequestDelayedDestruction();

  // Installing gives back what was there: the default is empty.
  int calls = 0;
  EXPECT_FALSE(KORDlgNotify::SetNoticeSink(
      [&](const KORDlgNotify&, const KORUnicodeString&, const KORUnicodeString&) { ++calls; }));
  // Putting the old sink back hands over the lambda installed above. It refers to the local
  // counter, so it must not stay installed after the test. The counter reaches 1 through the
  // direct call below.
  KORDlgNotify::NoticeSink mine = KORDlgNotify::SetNoticeSink(std::move(previous));
  ASSERT_TRUE(mine);
  auto* other = new KORDlgNotify(nullptr, "Other", 0);
  mine(*other, "m", "t");
  EXPECT_EQ(calls, 1);
  other->RequestDelayedDestruction();
}

}  // namespace
