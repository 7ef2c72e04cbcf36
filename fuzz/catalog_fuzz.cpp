// Message catalog files: reading any text (malformed lines are skipped with
// a warning on the standard error), then filling each message read with
// parameters; and any text read as one message template.
#include "FuzzSupport.h"
#include "KORMsgCatalogFile.h"
#include "KORMsgTemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = pelmweb_fuzz::Bytes(data, size);
  kor::MsgCatalogData catalog;
  kor::ParseMsgCatalog(bytes, "fuzz.catalog", &catalog);
  const KORUnicodeString parameters[3] = {KORUnicodeString("one"), KORUnicodeString(""), KORUnicodeString("/p3")};
  for (const auto& entry : catalog.messages) {
    (void)entry.second.Fill(parameters, 3);
    (void)entry.second.Fill(nullptr, 0);
  }
  for (const auto escapes : {kor::MsgTemplate::Escapes::kCatalog, kor::MsgTemplate::Escapes::kNone}) {
    kor::MsgTemplate message;
    std::string error;
    if (kor::MsgTemplate::Parse(bytes, escapes, &message, &error)) (void)message.Fill(parameters, 2);
  }
  return 0;
}
