// The viewer interfaces: distinct identifiers, and adapters that forward each
// operation, with its arguments, to the implementation.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "KORIWebCommand.h"
#include "KORIWebCustom.h"
#include "KORIWebDocType.h"
#include "KORIWebGeoVisu.h"
#include "KORIWebLetter.h"
#include "KORIWebName.h"
#include "KORIWebPSNode.h"
#include "KORIWebPathElementUtils.h"
#include "KORIWebScript.h"
#include "KORIWebSelectable.h"
#include "KORIWebSelected.h"
#include "KORIWebSelector.h"
#include "KORIWebSettings.h"
#include "KORIWebToolbarItem.h"
#include "KORLightXmlElement.h"
#include "KORListPtrKORPathElement.h"
#include "KORRawCollPV.h"

namespace {

// Has every operation of the adapters made below; logs "name:argument".
class Everything final : public virtual KORBaseUnknown {
 public:
  // The object starts with one reference, held by the test until the final Release.
  Everything() = default;
  // Entries stand in call order. All the adapters share one implementation, so a single comparison
  // at the end covers their calls together.
  std::vector<std::string> log;

  // Logs 1 for a viewer and 0 for null; the test passes null and so expects "RunScript:0".
  HRESULT RunScript(KORVizViewer* v, const KORLightXmlElementItf&) { return Log("RunScript", v != nullptr); }
  // Returns nothing, so the result of Log is dropped; the entry in the log is the only trace of
  // the call.
  void SetCSO(PELMWebCSO*) { Log("SetCSO", 0); }
  HRESULT AddRepToSelector(KORRep*) { return Log("AddRepToSelector", 0); }
  HRESULT RemoveRepToSelector(KORRep*) { return Log("RemoveRepToSelector", 0); }
  // Logging the size shows that the list itself got through: a list of two gives
  // "SetSelectionFilter:2". The pointer is dereferenced, so null must not be passed.
  HRESULT SetSelectionFilter(KORRawCollPV* l) { return Log("SetSelectionFilter", l->Size()); }
  HRESULT SetSelectionFilterByModel(KORRawCollPV* l) { return Log("SetSelectionFilterByModel", l->Size()); }
  HRESULT ResetSelectionFilter() { return Log("ResetSelectionFilter", 0); }
  HRESULT Enable() { return Log("Enable", 0); }
  HRESULT Disable() { return Log("Disable", 0); }
  // The flag is logged as it came. The test passes 1 here and 0 to SetPreHighlight, so an adapter
  // that mixed up the two would show in the log.
  HRESULT SetMultiSelection(int on) { return Log("SetMultiSelection", on); }
  HRESULT SetPreHighlight(int on) { return Log("SetPreHighlight", on); }
  // The pointer comes in by reference and is cleared, so a caller reads null afterwards.
  HRESULT GetRep(KORRep*& rep) {
    rep = nullptr;
    return Log("GetRep", 0);
  }
  // The list arrives by value and is logged with the size it has at the call: one name gives
  // "NamesToPathElement:1". The path element is left untouched.
  HRESULT NamesToPathElement(KORListValKORUnicodeString names, KORPathElement*&) {
    return Log("NamesToPathElement", names.Size());
  }
  // Appends instead of replacing, so the caller's list grows by one. That growth shows that the
  // adapter passed on the caller's own list and not a copy.
  HRESULT PathElementToNames(KORPathElement*, KORListValKORUnicodeString& names) {
    names.Append("x");
    return Log("PathElementToNames", 0);
  }
  HRESULT PathElementListToString(KORListPtrKORPathElement*, KORUnicodeString&) {
    return Log("PathElementListToString", 0);
  }
  // Writes a fixed text that the caller compares, to show that an output string finds its way back
  // through the adapter.
  HRESULT PathElementToString(KORPathElement*, KORUnicodeString& t) {
    t = "526f6f74";
    return Log("PathElementToString", 0);
  }
  // Logs the length in characters, so "A;!B" gives 4.
  HRESULT StringToPathElementList(KORUnicodeString t, KORListPtrKORPathElement*&) {
    return Log("StringToPathElementList", t.GetLengthInChar());
  }
  HRESULT StringToPathElement(KORUnicodeString t, KORPathElement*&) {
    return Log("StringToPathElement", t.GetLengthInChar());
  }
  HRESULT CreateFrame(KORDialog*) { return Log("CreateFrame", 0); }
  HRESULT LoadSettings() { return Log("LoadSettings", 0); }
  HRESULT CommitSettings() { return Log("CommitSettings", 0); }
  HRESULT CancelSettings() { return Log("CancelSettings", 0); }
  HRESULT GetTitle(KORUnicodeString& t) {
    t = "Units";
    return Log("GetTitle", 0);
  }
  HRESULT SetOwner(void*) { return Log("SetOwner", 0); }
  HRESULT Start(KORVizViewer*, const KORUnicodeString& a) { return Log("Start", a.GetLengthInChar()); }
  HRESULT Suspend() { return Log("Suspend", 0); }
  HRESULT Resume() { return Log("Resume", 0); }
  HRESULT Stop() { return Log("Stop", 0); }
  // Answers 2 where GetReuseMode answers 1, so crossed forwarding between the two would show in
  // the returned value as well as in the log.
  HRESULT GetStartMode(int& m) {
    m = 2;
    return Log("GetStartMode", 0);
  }
  HRESULT GetReuseMode(int& m) {
    m = 1;
    return Log("GetReuseMode", 0);
  }
  HRESULT SetCmdManager(PELMWebCmdManager*) { return Log("SetCmdManager", 0); }
  HRESULT GetRepFromFile(const KORUnicodeString& p, KORRep*&) { return Log("GetRepFromFile", p.GetLengthInChar()); }
  // Logs the size argument and does not look at the data, so the number in the log is the one the
  // caller passed.
  HRESULT GetRepFromBuffer(const char*, std::int32_t size, KORRep*&) { return Log("GetRepFromBuffer", size); }
  HRESULT SetDocumentType(const KORString& t) { return Log("SetDocumentType", t.GetLengthInByte()); }
  // Logs element 11, the last of twelve floats, to show that the whole matrix is reachable. The
  // array must hold at least twelve values and must not be null; a last value of 7 gives
  // "LoadAssemblyFromFile:7".
  HRESULT LoadAssemblyFromFile(const KORUnicodeString&, const float* m, KORIWebPSNode_var&) {
    return Log("LoadAssemblyFromFile", static_cast<int>(m[11]));
  }
  HRESULT LoadAssemblyFromBuffer(char*, std::int32_t size, const float*, KORIWebPSNode_var&) {
    return Log("LoadAssemblyFromBuffer", size);
  }
  HRESULT GetSupportedTypes(KORListValKORUnicodeString&) { return Log("GetSupportedTypes", 0); }
  // Only the output matters here: the caller starts with 0 and must read 16 afterwards.
  HRESULT GetDocumentType(const KORUnicodeString&, std::int32_t& kind) {
    kind = 16;
    return Log("GetDocumentType", 0);
  }
  HRESULT SetViewer(KORVizViewer*) { return Log("SetViewer", 0); }

 private:
  // Being private, the destructor rules out local variables and a direct delete from the tests;
  // the object ends through its reference count.
  ~Everything() override = default;
  // Joins name and number, as in "Start:4", and returns S_OK so that an operation can log and give
  // its result in one expression.
  HRESULT Log(const char* name, int argument) {
    log.push_back(std::string(name) + ":" + std::to_string(argument));
    return S_OK;
  }
};

// Wraps the implementation in a new adapter and returns it as the interface that the adapter
// names. Adopt takes over the adapter's first reference without adding another, so the adapter
// goes with the returned pointer and gives back its own reference on the implementation.
template <class Tie>
KORPtr<typename Tie::Interface> Adapt(Everything* impl) {
  return KORPtr<typename Tie::Interface>::Adopt(new Tie(impl, KORTiePlain));
}

// Two interfaces with the same identifier would make a query for one answer with the other. The
// identifier of KORBaseUnknown is in the list too, so that no interface repeats that of the base.
TEST(KORIWebInterfaces, IdentifiersAreDistinct) {
  const KORIID ids[] = {KORIWebScript::ClassId(),     KORIWebLetter::ClassId(),   KORIWebToolbarItem::ClassId(),
                        KORIWebSelector::ClassId(),   KORIWebGeoVisu::ClassId(),  KORIWebPathElementUtils::ClassId(),
                        KORIWebSettings::ClassId(),   KORIWebCommand::ClassId(),  KORIWebDocType::ClassId(),
                        KORIWebSelectable::ClassId(), KORIWebSelected::ClassId(), KORIWebName::ClassId(),
                        KORIWebPSNode::ClassId(),     KORIWebCustom::ClassId(),   KORBaseUnknown::ClassId()};
  // Both halves form the key, so identifiers that differ in just one half still count as distinct.
  std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
  // The second member of the insert result is false when the value is already in the set, which
  // makes a duplicate fail here. The message prints the upper half in hexadecimal.
  for (const KORIID& id : ids) EXPECT_TRUE(seen.insert({id.hi, id.lo}).second) << std::hex << id.hi;
  // Looking the class up by its name must give the same meta object that the class itself returns.
  EXPECT_EQ(KORMetaClass::FindMetaObject("KORIWebPSNode"), KORIWebPSNode::MetaObject());
}

// Calls the operations through the adapters in a fixed order, then compares the whole log. Null
// arguments are enough where the implementation does not look at them.
TEST(KORIWebInterfaces, AdaptersForwardEveryOperation) {
  auto* impl = new Everything();
  {
    // Two null entries are enough, because the implementation reads only the size of the list.
    KORRawCollPV two;
    two.Append(nullptr);
    two.Append(nullptr);
    // This adapter is a temporary: it goes at the end of the statement, together with its
    // reference on the implementation. It is therefore not part of the count checked at the end of
    // the block.
    Adapt<TIEKORIWebScript<Everything>>(impl)->RunScript(nullptr, KORLightXmlElement("Script"));
    auto selector = Adapt<TIEKORIWebSelector<Everything>>(impl);
    selector->SetCSO(nullptr);
    selector->AddRepToSelector(nullptr);
    selector->RemoveRepToSelector(nullptr);
    selector->SetSelectionFilter(&two);
    selector->SetSelectionFilterByModel(&two);
    selector->ResetSelectionFilter();
    selector->Enable();
    selector->Disable();
    selector->SetMultiSelection(1);
    selector->SetPreHighlight(0);

    KORRep* rep = nullptr;
    Adapt<TIEKORIWebGeoVisu<Everything>>(impl)->GetRep(rep);

    auto utils = Adapt<TIEKORIWebPathElementUtils<Everything>>(impl);
    KORListValKORUnicodeString names;
    names.Append("Root");
    KORPathElement* path = nullptr;
    KORListPtrKORPathElement* paths = nullptr;
    KORUnicodeString text;
    // The list holds just "Root" at this point, so the log gets 1; the next call adds the second
    // name.
    utils->NamesToPathElement(names, path);
    utils->PathElementToNames(nullptr, names);
    utils->PathElementListToString(nullptr, text);
    utils->PathElementToString(nullptr, text);
    EXPECT_EQ(text, "526f6f74");
    utils->StringToPathElementList("A;!B", paths);
    utils->StringToPathElement("Root", path);
    // "Root" from above plus the "x" that PathElementToNames appended.
    EXPECT_EQ(names.Size(), 2);

    auto settings = Adapt<TIEKORIWebSettings<Everything>>(impl);
    settings->CreateFrame(nullptr);
    settings->LoadSettings();
    settings->CommitSettings();
    settings->CancelSettings();
    // The string still holds the text written by PathElementToString, so the check for "Units"
    // shows that it was overwritten.
    settings->GetTitle(text);
    settings->SetOwner(nullptr);
    EXPECT_EQ(text, "Units");

    auto command = Adapt<TIEKORIWebCommand<Everything>>(impl);
    // Starts at a value that neither getter returns, so a getter that wrote nothing would be
    // noticed.
    int mode = -1;
    command->Start(nullptr, "args");
    command->Suspend();
    command->Resume();
    command->Stop();
    command->GetStartMode(mode);
    EXPECT_EQ(mode, 2);
    command->GetReuseMode(mode);
    EXPECT_EQ(mode, 1);
    command->SetCmdManager(nullptr);

    auto docType = Adapt<TIEKORIWebDocType<Everything>>(impl);
    // The twelfth value is the one the implementation logs; 7 differs from the zeros and ones
    // before it.
    const float matrix[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 7};
    char data[5] = "abcd";
    KORIWebPSNode_var root;
    std::int32_t kind = 0;
    KORListValKORUnicodeString types;
    docType->GetRepFromFile("a.vzm", rep);
    // The same buffer is passed with size 4 here and with size 3 to LoadAssemblyFromBuffer, so the
    // log tells the two calls apart.
    docType->GetRepFromBuffer(data, 4, rep);
    docType->SetDocumentType("cgm");
    docType->LoadAssemblyFromFile("p", matrix, root);
    docType->LoadAssemblyFromBuffer(data, 3, matrix, root);
    docType->GetSupportedTypes(types);
    docType->GetDocumentType("cgm", kind);
    docType->SetViewer(nullptr);
    EXPECT_EQ(kind, 16);
    // Five adapters are alive here (selector, utils, settings, command and docType), and the
    // test's own reference makes six.
    EXPECT_EQ(impl->RefCount(), 6u);  // one per adapter alive
  }
  // The vectors must match in content, order and length, so a lost, repeated or misdirected call
  // fails. A new call above needs its entry at the same place in this list.
  EXPECT_EQ(impl->log, (std::vector<std::string>{"RunScript:0",
                                                 "SetCSO:0",
                                                 "AddRepToSelector:0",
                                                 "RemoveRepToSelector:0",
                                                 "SetSelectionFilter:2",
                                                 "SetSelectionFilterByModel:2",
                                                 "ResetSelectionFilter:0",
                                                 "Enable:0",
                                                 "Disable:0",
                                                 "SetMultiSelection:1",
                                                 "SetPreHighlight:0",
                                                 "GetRep:0",
                                                 "NamesToPathElement:1",
                                                 "PathElementToNames:0",
                                                 "PathElementListToString:0",
                                                 "PathElementToString:0",
                                                 "StringToPathElementList:4",
                                                 "StringToPathElement:4",
                                                 "CreateFrame:0",
                                                 "LoadSettings:0",
                                                 "CommitSettings:0",
                                                 "CancelSettings:0",
                                                 "GetTitle:0",
                                                 "SetOwner:0",
                                                 "Start:4",
                                                 "Suspend:0",
                                                 "Resume:0",
                                                 "Stop:0",
                                                 "GetStartMode:0",
                                                 "GetReuseMode:0",
                                                 "SetCmdManager:0",
                                                 "GetRepFromFile:5",
                                                 "GetRepFromBuffer:4",
                                                 "SetDocumentType:3",
                                                 "LoadAssemblyFromFile:7",
                                                 "LoadAssemblyFromBuffer:3",
                                                 "GetSupportedTypes:0",
                                                 "GetDocumentType:0",
                                                 "SetViewer:0"}));
  // The block has ended, so the adapters are gone and only the reference from the creation is
  // left.
  EXPECT_EQ(impl->RefCount(), 1u);
  // Gives up the last reference. This has to come after the log and the count are read, since both
  // belong to the object.
  impl->Release();
}

}  // namespace
