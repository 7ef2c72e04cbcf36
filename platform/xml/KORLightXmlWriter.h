// KORLightXmlWriter: writes a KORLightXmlElement tree as UTF-8 XML text
// straight into a KORLightXmlOutputStreamBuffer, without intermediate copies
// of names or texts. Internal to the platform's XML component; one writer per
// call, not shared.
#pragma once

#include <cstddef>
#include <string_view>

#include "KORLightXmlElement.h"
#include "KORLightXmlOutputStreamBuffer.h"

class KORLightXmlWriter {
 public:
  explicit KORLightXmlWriter(KORLightXmlOutputStreamBuffer& output) : _output(output) {}
  KORLightXmlWriter(const KORLightXmlWriter&) = delete;
  KORLightXmlWriter& operator=(const KORLightXmlWriter&) = delete;

  // Writes the declaration and the tree. False when the tree cannot be
  // written as well-formed XML or memory runs out; the output is then left
  // as it was before the call.
  bool WriteDocument(const KORLightXmlElement& root);

 private:
  enum class Context { kText, kAttribute };

  bool WriteElement(const KORLightXmlElement& element, int depth, bool indent);
  bool WriteName(const KORUnicodeString& name);
  // Escapes and encodes `text`; with `escapeFirst`, its first character is
  // written as a character reference (keeps white-space-only text beside
  // child elements from being taken for indentation); it must then be
  // white space.
  bool WriteEscaped(std::u16string_view text, Context context, bool escapeFirst);
  bool WriteRaw(std::string_view bytes);
  bool WriteIndent(int depth);

  KORLightXmlOutputStreamBuffer& _output;
};
