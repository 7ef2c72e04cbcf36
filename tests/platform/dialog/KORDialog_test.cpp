/*
 * Checks the dialog tree and its lifetime rules on real widgets: grid cells, state setters,
 * attachments, delayed destruction, subscriptions and titles taken from resource catalogs. The
 * fixture tests build their widgets under a fresh document, which owns them, so releasing it in
 * teardown frees what a test leaves behind. A Recorder subscribed to a widget lets a test run code
 * in the middle of a notification, the case in which destruction has to wait. Recorders stand
 * outside the dialog tree, so the test must release them itself.
 */
#include <gtest/gtest.h>

#include <vector>

#include "DialogTestSupport.h"
#include "KORDlgCheckButton.h"
#include "KORDlgContainer.h"
#include "KORDlgDocument.h"
#include "KORDlgEditor.h"
#include "KORDlgFrame.h"
#include "KORDlgLabel.h"
#include "KORDlgNotify.h"
#include "KORDlgPushButton.h"
#include "KORDlgSeparator.h"
#include "KORNoticeCapture.h"

namespace {

using dialog_test::CountedFrame;
using dialog_test::Recorder;

// Widgets are made with plain new and handed to a parent, so a test never deletes them; it may
// only request their destruction.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override { _document = new KORDlgDocument(); }
  void TearDown() override {
    // Outside a notification this frees the document and its tree at once, so the count read next
    // must already be zero. A leftover would mean a request was queued and never carried out.
    if (_document) _document->RequestDelayedDestruction();
    EXPECT_EQ(KORDialog::CountPendingDestructions(), 0);
  }

  KORDlgDocument* _document = nullptr;
};

TEST_F(DialogTest, TreeKeepsNamesOrderAndGridConstraints) {
  auto* frame = new KORDlgFrame(_document, "UnitsSettingsFrame", 0x80001);
  frame->SetGridRowResizable(1);
  frame->SetGridColumnResizable(1);
  struct Row {
    const char* name;
    KORDlgGridConstraints cell;
  };
  // Children come back in creation order, so row i of this table describes child i. The name made
  // of three blanks must be kept as it is, neither trimmed nor replaced.
  const Row rows[] = {
      {"HeaderUnitsFrame", {0, 0, 1, 1, 30}},
      {"OptionsUnitsFrame", {1, 0, 1, 1, 30}},
      {"   ", {2, 0, 1, 1, 30}},
      {"Selection", {0, 1, 2, 1, 30}},
  };
  for (const Row& row : rows) {
    auto* child = new KORDlgFrame(frame, row.name, 0xc0001);
    // The five fields go to the setter one by one and are later compared with the same struct, so
    // two swapped arguments show up in the rows where their values differ.
    child->SetGridConstraints(row.cell.row, row.cell.column, row.cell.columnSpan, row.cell.rowSpan,
                              row.cell.constraint);
  }
  // Hung under the first child, so the searches from the document further down have to pass
  // through two levels of frames to find it.
  auto* label = new KORDlgLabel(frame->GetChildren()[0], "UnitsLabel", 0);
  label->SetGridConstraints(0, 0, 1, 1, 66);
  auto* separator = new KORDlgSeparator(frame->GetChildren()[0], "TitleSeparator", 0x40000);

  // Stops the test on a wrong count, because the loop reads one child for each row of the table.
  ASSERT_EQ(frame->GetChildren().size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    KORDialog* child = frame->GetChildren()[i];
    EXPECT_EQ(child->GetName(), rows[i].name);
    EXPECT_EQ(child->GetParent(), frame);
    EXPECT_EQ(child->GetFather(), frame);  // the command tree follows the dialog tree
    EXPECT_EQ(child->GetStyle(), 0xc0001);
    // Has to stop the test when empty, since the next line dereferences the optional.
    ASSERT_TRUE(child->GetGridConstraints().has_value());
    EXPECT_EQ(*child->GetGridConstraints(), rows[i].cell);
  }
  EXPECT_TRUE(frame->IsGridRowResizable(1));
  EXPECT_FALSE(frame->IsGridRowResizable(0));
  // The second argument 0 takes back what the one-argument call set. The column flag with the same
  // index stays true, so rows and columns are kept apart.
  frame->SetGridRowResizable(1, 0);
  EXPECT_FALSE(frame->IsGridRowResizable(1));
  EXPECT_TRUE(frame->IsGridColumnResizable(1));
  EXPECT_FALSE(frame->GetGridConstraints().has_value());

  EXPECT_EQ(_document->FindDescendant("TitleSeparator"), separator);
  EXPECT_EQ(_document->FindDescendant("UnitsLabel"), label);
  EXPECT_EQ(_document->FindDescendant("Nothing"), nullptr);
  // IsAKindOf also accepts the names of base classes up to KORCommand, while IsA gives the
  // widget's own class alone.
  EXPECT_TRUE(separator->IsAKindOf(KORDialog::ClassName()));
  EXPECT_TRUE(separator->IsAKindOf(KORCommand::ClassName()));
  EXPECT_STREQ(separator->IsA(), "KORDlgSeparator");
}

TEST_F(DialogTest, StateSettersKeepOnlyTheToolkitsValues) {
  auto* frame = new KORDlgFrame(_document, "Frame", 0);
  auto* editor = new KORDlgEditor(frame, "RONumberDisplayEditor", KORDlgEdtInteger);
  EXPECT_EQ(editor->GetSensitivity(), KORDlgEnable);
  // The raw number 16 is taken as KORDlgDisable, so plain numbers and constants can be mixed.
  editor->SetSensitivity(16);
  EXPECT_EQ(editor->GetSensitivity(), KORDlgDisable);
  editor->SetSensitivity(3);  // not a sensitivity
  EXPECT_EQ(editor->GetSensitivity(), KORDlgDisable);
  editor->SetSensitivity(8);
  frame->SetSensitivity(KORDlgDisable);
  // The effective state counts ancestors as well, so disabling the frame is enough to shut the
  // editor off.
  EXPECT_FALSE(editor->IsEffectivelySensitive());
  frame->SetVisibility(KORDlgHide);
  // 7 is no visibility and is ignored, so the frame keeps 4, the number behind KORDlgHide.
  frame->SetVisibility(7);
  EXPECT_EQ(frame->GetVisibility(), 4);

  editor->SetTitle("  ");
  EXPECT_EQ(editor->GetTitle(), "  ");
  auto* container = new KORDlgContainer(_document, "PELMWebTraceDialogItemsContainer", 0);
  // The dimensions are absent until they are set, so a caller has to test for a value before
  // dereferencing it, as the comparison below does.
  EXPECT_FALSE(container->GetRectDimensions().has_value());
  container->SetRectDimensions(1, 1, 300, 200);
  EXPECT_EQ(*container->GetRectDimensions(), (KORDlgRect{1, 1, 300, 200}));
  EXPECT_EQ(container->GetResourceFilename(0), "");
}

TEST_F(DialogTest, AttachmentsNameOnlyLiveChildren) {
  auto* frame = new KORDlgFrame(_document, "PELMWebTraceDialogItemsFrame", 0x80000);
  auto* first = new KORDlgFrame(frame, "PELMWebTraceItem_A", 0x80000);
  auto* second = new KORDlgFrame(frame, "PELMWebTraceItem_B", 0x80000);
  auto* stranger = new KORDlgFrame(_document, "Elsewhere", 0);
  frame->SetHorizontalAttachment(0, 1, {first});
  // The stranger is a child of the document, not of the frame, so it is dropped from the list. The
  // other two stay in the order given.
  frame->SetVerticalAttachment(0, 2, {first, stranger, second});
  ASSERT_EQ(frame->GetAttachments().size(), 2u);
  EXPECT_EQ(frame->GetAttachments()[1].orientation, KORDlgVertical);
  EXPECT_EQ(frame->GetAttachments()[1].mode, 2);
  EXPECT_EQ(frame->GetAttachments()[1].children, (std::vector<KORDialog*>{first, second}));

  // The child goes at once and the frame takes it out of its children and out of both attachments,
  // so no list keeps a dangling pointer. The first attachment remains as an entry without children
  // until ClearAttachments removes it.
  first->RequestDelayedDestruction();
  EXPECT_EQ(frame->GetChildren(), (std::vector<KORDialog*>{second}));
  EXPECT_TRUE(frame->GetAttachments()[0].children.empty());
  EXPECT_EQ(frame->GetAttachments()[1].children, (std::vector<KORDialog*>{second}));
  frame->ClearAttachments();
  EXPECT_TRUE(frame->GetAttachments().empty());
}

// The ownership rule: a parent frees its children with itself; a request
// outside any notification frees at once; one made while a notification is
// sent waits for the sending to end; nothing is freed twice.
TEST_F(DialogTest, DelayedDestructionFreesEachDialogOnce) {
  // The frames raise these counters in their destructors, so 1 rules out both a leak and a second
  // delete. They hold the addresses, so the counters must outlive them.
  int parentGone = 0;
  int childGone = 0;
  int topGone = 0;

  // At once, outside any notification.
  auto* top = new CountedFrame(nullptr, "Top", &topGone);
  top->RequestDelayedDestruction();
  EXPECT_EQ(topGone, 1);

  // A parent takes its children with it.
  auto* parent = new CountedFrame(_document, "Parent", &parentGone);
  new CountedFrame(parent, "Child", &childGone);
  parent->RequestDelayedDestruction();
  EXPECT_EQ(parentGone, 1);
  EXPECT_EQ(childGone, 1);
  EXPECT_TRUE(_document->GetChildren().empty());

  // Requested from a handler of the child's own notification: the child first,
  // then its parent, twice each; all wait until the sending ends.
  parentGone = childGone = 0;
  parent = new CountedFrame(_document, "Parent", &parentGone);
  auto* child = new CountedFrame(parent, "Child", &childGone);
  // The button sits inside the child, so the sender itself belongs to the tree being destroyed.
  // Freeing it at once would take the widget away in the middle of its own UserPress.
  auto* button = new KORDlgPushButton(child, "Button", 0);
  auto* recorder = new Recorder();
  recorder->Listen(button, KORDlgPushButton::GetPushButtonActivateNotification());
  // Captures the locals by reference, which works because UserPress runs the handler before it
  // returns.
  recorder->onNotification = [&] {
    child->RequestDelayedDestruction();
    parent->RequestDelayedDestruction();
    child->RequestDelayedDestruction();
    parent->RequestDelayedDestruction();
    // Four requests leave 2 pending, as a repeat for a dialog that is already waiting adds
    // nothing.
    EXPECT_EQ(KORDialog::CountPendingDestructions(), 2);
    EXPECT_EQ(childGone + parentGone, 0);
    EXPECT_EQ(button->GetParent(), child);
  };
  // The press still reports S_OK although the button is gone when it returns. From here on button,
  // child and parent dangle and must not be used until they are assigned again.
  EXPECT_EQ(button->UserPress(), S_OK);
  EXPECT_EQ(parentGone, 1);
  EXPECT_EQ(childGone, 1);
  EXPECT_EQ(KORDialog::CountPendingDestructions(), 0);
  EXPECT_EQ(recorder->CountAnalyseSubscribers(), 0);
  recorder->Release();

  // Parent first, then child: the child's request must not give back the
  // reference its parent already released.
  parentGone = childGone = 0;
  parent = new CountedFrame(_document, "Parent", &parentGone);
  child = new CountedFrame(parent, "Child", &childGone);
  // This button hangs from the document, outside the tree being destroyed, so it survives the
  // press and goes with the document in teardown.
  button = new KORDlgPushButton(_document, "Other", 0);
  recorder = new Recorder();
  recorder->Listen(button, KORDlgPushButton::GetPushButtonActivateNotification());
  recorder->onNotification = [&] {
    parent->RequestDelayedDestruction();
    child->RequestDelayedDestruction();
  };
  button->UserPress();
  EXPECT_EQ(parentGone, 1);
  EXPECT_EQ(childGone, 1);
  recorder->Release();
}

// A warning shown from a handler and released at once, as the settings
// pages do: it reaches the sink and goes when the handler's sending ends.
TEST_F(DialogTest, WarningShownFromAHandlerIsReleased) {
  // Acts as the notice sink while it lives, so the warning is kept for the checks below.
  pelmweb_test::KORNoticeCapture capture;
  auto* frame = new KORDlgFrame(_document, "UnitsSettingsFrame", 0x80001);
  auto* check = new KORDlgCheckButton(frame, "SameDisplayCheck", 0);
  auto* recorder = new Recorder();
  recorder->Listen(check, KORDlgCheckButton::GetCheckModifyNotification());
  recorder->onNotification = [&] {
    auto* warning = new KORDlgNotify(frame, "Warning", 0x8040200);
    warning->DisplayBlocked("The decimal places has to be greater or equal to 0 and lower than 9", "Forbidden value");
    warning->RequestDelayedDestruction();
  };
  check->UserClick();
  ASSERT_EQ(capture.Notices().size(), 1u);
  EXPECT_EQ(capture.Notices()[0].title, "Forbidden value");
  EXPECT_EQ(capture.Notices()[0].window, "Warning");
  EXPECT_EQ(capture.Notices()[0].parent, "UnitsSettingsFrame");
  EXPECT_EQ(capture.Notices()[0].style, 0x8040200);
  // The warning was a child of the frame while it was shown, which is why its notice carries the
  // frame's name. After the click it is off the list again.
  EXPECT_EQ(frame->GetChildren(), (std::vector<KORDialog*>{check}));
  recorder->Release();
}

// A command subscribed to a widget outlives it: the subscription ends with
// the widget, and the other way round.
TEST_F(DialogTest, SubscriptionsEndWithEitherSide) {
  auto* button = new KORDlgPushButton(_document, "Button", 0);
  auto* recorder = new Recorder();
  recorder->Listen(button, KORDlgPushButton::GetPushButtonActivateNotification());
  // The widget goes first here. The recorder must lose its side of the subscription too, or it
  // would keep a link to a freed sender.
  button->RequestDelayedDestruction();
  EXPECT_EQ(recorder->CountAnalyseSubscribers(), 0);
  recorder->Release();

  button = new KORDlgPushButton(_document, "Button", 0);
  recorder = new Recorder();
  recorder->Listen(button, KORDlgPushButton::GetPushButtonActivateNotification());
  // With the recorder gone first, the press below reaches nobody and still returns S_OK: having no
  // subscriber is not a failure.
  recorder->Release();
  EXPECT_EQ(button->CountAnalyseSubscribers(), 0);
  EXPECT_EQ(button->UserPress(), S_OK);
}

// A frame whose resource chain names catalogs, as a page class does.
class ResourceFrame : public KORDlgFrame {
 public:
  ResourceFrame(KORDialog* parent, std::vector<KORString> chain)
      : KORDlgFrame(parent, "Page"), _chain(std::move(chain)) {}
  KORString GetResourceFilename(int index) const override {
    // An index outside the chain gives an empty name. With three catalogs, 0 to 2 name one each
    // and 3 gives the empty one.
    return index >= 0 && index < static_cast<int>(_chain.size()) ? _chain[index] : KORString();
  }

 protected:
  ~ResourceFrame() override = default;

 private:
  std::vector<KORString> _chain;
};

TEST_F(DialogTest, LabelsAndCheckButtonsTakeTheirTextsFromTheResourceChain) {
  // The first catalog of the chain that has the widget's name wins; a
  // missing catalog is passed over.
  auto* page = new ResourceFrame(_document, {"NoSuchCatalog", "PELMWebUnitsSettingsFrame", "PELMWebTraceDialog"});
  auto* inner = new KORDlgFrame(page, "Inner");
  // The first two rows hang from a plain inner frame, so their texts are found by climbing to the
  // page. A name that no catalog knows gives an empty title, not the name itself.
  const struct {
    KORDialog* widget;
    const char* title;
  } rows[] = {
      {new KORDlgLabel(inner, "Exponential1Label"), "Exponential notation from 10 to the power of"},
      {new KORDlgCheckButton(inner, "TrailingZerosCheck"), "Show trailing zeros"},
      {new KORDlgLabel(page, "PELMWebTraceDialog"), "Trace"},
      {new KORDlgLabel(page, "NotAKey"), ""},
      {new KORDlgLabel(_document, "UnitsLabel"), ""},  // no resource above it
      {new KORDlgPushButton(page, "UnitsLabel"), ""},  // only labels and check buttons
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.widget->GetName().CastToCharPtr());
    EXPECT_EQ(row.widget->GetTitle().ToUTF8(), row.title);
  }
  KORUnicodeString text;
  // The search climbs from inner to the page. From the document there is no chain to reach, so the
  // second call fails and also empties text, which still held Units.
  EXPECT_TRUE(inner->FindResourceText("Title", text));
  EXPECT_EQ(text.ToUTF8(), "Units");
  EXPECT_FALSE(_document->FindResourceText("Title", text));
  EXPECT_TRUE(text.IsEmpty());
}

}  // namespace
