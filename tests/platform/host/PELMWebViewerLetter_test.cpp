/*
 * Covers the letter that a viewer answers as KORIWebLetter: how it is reached, what it records of
 * each load, which stream addresses it accepts, and who owns the objects it hands out. The tests
 * make most calls through the queried interface and use PELMWebViewerLetter::Of on the same viewer
 * to set things up and read the record. Order matters: a loader or the capture switch has to be
 * set before the load it is meant for, and a buffer must be registered before an address can name
 * it.
 */
#include "PELMWebViewerLetter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "KORIWebLetter.h"
#include "KORPtr.h"
#include "KORViz2DViewer.h"
#include "KORViz3DViewer.h"
#include "PELMWebMemoryBufferRegistry.h"

namespace {

class Model final : public virtual KORBaseUnknown {
 public:
  Model() = default;

 private:
  // Private, so a Model can be neither a local variable nor deleted by hand; its life is governed
  // by its reference count.
  ~Model() override = default;
};

TEST(PELMWebViewerLetter, EveryViewerAnswersItsOwnLetter) {
  KORPtr<KORVizViewer> viewers[] = {KORPtr<KORVizViewer>::Adopt(new KORViz3DViewer()),
                                    KORPtr<KORVizViewer>::Adopt(new KORViz2DViewer())};
  KORPtr<KORIWebLetter> letters[2];
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(viewers[i]->IsA());
    letters[i] = KORQuery<KORIWebLetter>(viewers[i].Get());
    ASSERT_TRUE(letters[i]);
    EXPECT_EQ(KORQuery<KORIWebLetter>(viewers[i].Get()).Get(), letters[i].Get());  // linked: one adapter
    EXPECT_EQ(letters[i]->GetImpl(), static_cast<KORBaseUnknown*>(viewers[i].Get()));
    EXPECT_EQ(PELMWebViewerLetter::Of(viewers[i].Get())->GetViewer(), viewers[i].Get());
  }
  EXPECT_NE(PELMWebViewerLetter::Of(viewers[0].Get()), PELMWebViewerLetter::Of(viewers[1].Get()));
  EXPECT_EQ(PELMWebViewerLetter::Of(nullptr), nullptr);
  // The letters go first, so that the count of 1 checked next shows that no query left a reference
  // on its viewer.
  for (KORPtr<KORIWebLetter>& letter : letters) letter.Reset();
  for (KORPtr<KORVizViewer>& viewer : viewers) EXPECT_EQ(viewer->RefCount(), 1u);
}

TEST(PELMWebViewerLetter, LoadDocumentRecordsItsArgumentsAndCallsTheLoader) {
  KORPtr<KORVizViewer> viewer = KORPtr<KORVizViewer>::Adopt(new KORViz3DViewer());
  KORPtr<KORIWebLetter> letter = KORQuery<KORIWebLetter>(viewer.Get());
  ASSERT_TRUE(letter);
  PELMWebViewerLetter* host = PELMWebViewerLetter::Of(viewer.Get());

  // The load fails but is still recorded: it is calls[0] below, while the loader's own list gets
  // only the second load.
  EXPECT_EQ(letter->LoadDocument("http://h/a.vzm", "", "key0"), E_FAIL);  // no loader yet
  std::vector<std::string> seen;
  host->SetLoader([&](KORVizViewer* v, const KORUnicodeString& address, const KORUnicodeString& placement,
                      const KORUnicodeString& key) {
    EXPECT_EQ(v, viewer.Get());
    seen.push_back(address.ToUTF8() + "|" + placement.ToUTF8() + "|" + key.ToUTF8());
    // S_FALSE is a success code other than S_OK, so finding it in the result of LoadDocument shows
    // that the loader's value is passed on unchanged.
    return static_cast<HRESULT>(S_FALSE);
  });
  EXPECT_EQ(letter->LoadDocument("./models/b.korpart", "1 0 0 0 1 0 0 0 1 0 0 0", "key1"), S_FALSE);

  const auto& calls = host->GetLoadCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].address, "http://h/a.vzm");
  EXPECT_EQ(calls[0].placement, "");
  EXPECT_EQ(calls[0].key, "key0");
  EXPECT_EQ(calls[1].address, "./models/b.korpart");
  EXPECT_EQ(calls[1].placement, "1 0 0 0 1 0 0 0 1 0 0 0");
  EXPECT_EQ(calls[1].key, "key1");
  EXPECT_FALSE(calls[1].hasStream);
  EXPECT_EQ(seen, (std::vector<std::string>{"./models/b.korpart|1 0 0 0 1 0 0 0 1 0 0 0|key1"}));
  host->ClearLoadCalls();
  EXPECT_TRUE(host->GetLoadCalls().empty());
}

TEST(PELMWebViewerLetter, StreamAddressesNameOnlyRegisteredBuffers) {
  unsigned char bytes[] = "VZM\0model";
  // The size is 3 letters, the zero byte and 5 letters, so 9. The literal's closing zero is a
  // tenth byte of the array that stays outside the registered size.
  const KORUnicodeString registered = PELMWebMemoryBufferRegistry::Register(bytes, 9, false);
  ASSERT_FALSE(registered.IsEmpty());
  // The parts are the size in decimal, the address in hexadecimal and the model name, which may be
  // empty but whose separator must be there.
  const std::string withPrefix = "stream://9|" + registered.ToUTF8() + "|./m.vzm";
  char bare[32];
  // %llx writes the digits without a 0x in front; this spelling must name the same buffer as the
  // registered one.
  std::snprintf(bare, sizeof bare, "%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(bytes)));
  const std::string withoutPrefix = std::string("stream://9|") + bare + "|";
  // The same memory, written by hand past its registered size, or memory
  // never handed over, names nothing.
  const std::string tooLong = "stream://10|" + registered.ToUTF8() + "|x";
  char other[32];
  std::snprintf(other, sizeof other, "%p", static_cast<const void*>(bytes + 1));
  // One byte at bytes + 1 lies within the registered buffer and is still refused: an address has
  // to be the registered start, not a place inside.
  const std::string unregistered = std::string("stream://1|") + other + "|x";

  const struct {
    std::string address;
    bool ok;
    long long size;
    const char* model;
  } kRows[] = {
      {withPrefix, true, 9, "./m.vzm"},
      {withoutPrefix, true, 9, ""},
      {tooLong, false, 0, ""},
      {unregistered, false, 0, ""},
      {"stream://0|0|x", false, 0, ""},
      {"stream://9|zz|x", false, 0, ""},
      {"stream://-1|10|x", false, 0, ""},
      {"stream://9x|10|x", false, 0, ""},
      {"stream://|10|x", false, 0, ""},
      {"stream://99999999999|10|x", false, 0, ""},
      {"stream://9|10", false, 0, ""},
      {"http://h/a|b|c", false, 0, ""},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.address);
    // The odd starting values show that a refused address leaves size and model untouched.
    long long size = -7;
    const void* at = nullptr;
    KORUnicodeString model("unchanged");
    EXPECT_EQ(PELMWebViewerLetter::ParseStreamAddress(row.address.c_str(), size, at, model), row.ok);
    if (row.ok) {
      EXPECT_EQ(size, row.size);
      EXPECT_EQ(at, static_cast<const void*>(bytes));
      EXPECT_EQ(model, row.model);
    } else {
      EXPECT_EQ(size, -7);
      EXPECT_EQ(model, "unchanged");
    }
  }

  // With capturing on, the bytes are copied during the call.
  KORPtr<KORVizViewer> viewer = KORPtr<KORVizViewer>::Adopt(new KORViz2DViewer());
  PELMWebViewerLetter* host = PELMWebViewerLetter::Of(viewer.Get());
  host->SetCaptureStreamBytes(true);
  // No loader is set, so the results are ignored; only the record is of interest here.
  host->LoadDocument(withPrefix.c_str(), "", "");
  host->LoadDocument(unregistered.c_str(), "", "");
  ASSERT_EQ(host->GetLoadCalls().size(), 2u);
  EXPECT_TRUE(host->GetLoadCalls()[0].hasStream);
  // Built with an explicit length, because the zero byte after "VZM" would otherwise end the
  // string after 3 characters.
  EXPECT_EQ(host->GetLoadCalls()[0].streamBytes, std::string(reinterpret_cast<const char*>(bytes), 9));
  EXPECT_FALSE(host->GetLoadCalls()[1].hasStream);
  // The buffer is a local array, so its registration must not outlast this test.
  EXPECT_TRUE(PELMWebMemoryBufferRegistry::Unregister(registered));
}

TEST(PELMWebViewerLetter, RootObjectAndCommandManager) {
  KORPtr<KORVizViewer> viewer = KORPtr<KORVizViewer>::Adopt(new KORViz3DViewer());
  KORPtr<KORIWebLetter> letter = KORQuery<KORIWebLetter>(viewer.Get());
  ASSERT_TRUE(letter);
  KORBaseUnknown* root = viewer.Get();  // not null on entry
  EXPECT_EQ(letter->GetRootObject(root), E_FAIL);
  EXPECT_EQ(root, nullptr);
  // Just a non-null value that is never followed, to show that the failing call sets the pointer
  // to null.
  PELMWebCmdManager* manager = reinterpret_cast<PELMWebCmdManager*>(&root);
  EXPECT_EQ(letter->GetCmdManager(manager), E_FAIL);
  EXPECT_EQ(manager, nullptr);

  KORPtr<Model> model = KORPtr<Model>::Adopt(new Model());
  PELMWebViewerLetter::Of(viewer.Get())->SetRootObject(model.Get());
  // One reference is held by model, the other by the letter.
  EXPECT_EQ(model->RefCount(), 2u);
  ASSERT_EQ(letter->GetRootObject(root), S_OK);
  EXPECT_EQ(root, model.Get());
  EXPECT_EQ(model->RefCount(), 3u);  // one for the caller
  root->Release();

  // The manager is borrowed: any pointer comes back as it was set.
  auto* fakeManager = reinterpret_cast<PELMWebCmdManager*>(0x1000);
  // The value points to no object, so this works only as long as the letter stores it without
  // counting or calling it.
  PELMWebViewerLetter::Of(viewer.Get())->SetCmdManager(fakeManager);
  ASSERT_EQ(letter->GetCmdManager(manager), S_OK);
  EXPECT_EQ(manager, fakeManager);

  // The letter goes with its viewer, and lets go of the root then.
  letter.Reset();
  // This drops the last reference to the viewer, and the model's count falls from 2 to 1.
  viewer.Reset();
  EXPECT_EQ(model->RefCount(), 1u);
}

}  // namespace
