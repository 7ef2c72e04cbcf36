// PELMWebCustomBase: the host's customisation object, the one place where the
// process-wide state of the viewer and its container context is kept: mode
// flags, the container's address, ports, windows and process, the main
// document, and the viewer's named properties. The host makes at most one,
// publishes it in `staticInstance` and clears that pointer before it goes.
// It answers KORIWebCustom (property look-ups and the document-attached
// notice) through a linked adapter.
//
// Properties. Each property has a name and a value given either as text or
// as an element tree. A text look-up of a tree property gives its XML text;
// a tree look-up of a text property parses the text as XML.
//
// Properties file (LoadPropertiesFile, SetPropertiesText), UTF-8:
//   # a comment              (a line whose first non-blank character is '#')
//   NAME=VALUE               (the name is trimmed of blanks; the value is the
//                             rest of the line, kept as written)
//   NAME=<a>\               (a line ending with a backslash goes on with the
//   <b/></a>                  next line; the backslash becomes a line break;
//                             on the last line it stays)
// Blank lines are skipped, a final '\r' of a line is dropped, and a later
// line for the same name replaces the earlier value. A line that is neither
// blank, a comment nor NAME=VALUE with a non-empty name makes the whole text
// fail, with nothing applied.
//
// Not thread-safe: the fields are read and written directly by the viewer's
// user-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KORBaseUnknown.h"
#include "KORInterface.h"
#include "KORTypes.h"
#include "KORUnicodeString.h"

class KORIWebCustom;
class KORLightXmlElementItf;
class PELMWebDlgDocument;

class KOR_EXPORT PELMWebCustomBase : public virtual KORBaseUnknown {
  KOR_DECLARE_CLASS(PELMWebCustomBase)
 public:
  // The process's customisation object, or null when the host made none.
  // Not reference counted: the host sets it after making the object and
  // clears it before releasing it.
  static PELMWebCustomBase* staticInstance;
  // The exit code of the process.
  static int applicationReturnCode;

  // An object with the values a viewer has without customisation: connected
  // to its container, embedded, in an ActiveX container, PS active, ports -1,
  // every other flag and number 0, empty texts, no windows, no document, no
  // properties. Does not publish it in `staticInstance`.
  PELMWebCustomBase();

  // --- State, in this order ---------------------------------------------
  int _tallowenMode = 0;
  int _zobraMode = 0;
  int _nomadMode = 0;
  int _rzvMode = 0;
  int _connectedToContainer = 1;
  int _updateBmpNeeded = 0;
  int _fullyInstalled = 0;
  int _embedded = 1;
  int _integrated = 0;
  PELMWebDlgDocument* _mainDocument = nullptr;  // not owned
  int _socketPortOfControl = -1;
  int _socketPortOfProcess = -1;
  KORUnicodeString _containerUrl;
  KORUnicodeString _installFolder;
  int _activeX = 1;
  std::int64_t _windowHandleControl = 0;
  std::int64_t _windowHandleContainer = 0;
  int _activatePS = 1;
  int _containerProcessID = 0;
  KORUnicodeString _properties;  // the whole property text, as the container gave it

  // Stores `text` as the new property text (`_properties`). S_OK. The named
  // properties are not changed.
  virtual HRESULT UpdateProperties(const KORUnicodeString& text);

  // --- KORIWebCustom ------------------------------------------------------
  // The value of property `name` as text (a tree property as its XML text).
  // E_FAIL, `value` unchanged, when there is no such property.
  HRESULT GetPELMARWebProperty(const KORUnicodeString& name, KORUnicodeString& value);
  // `element` receives the tree of property `name`. E_FAIL, `element`
  // unchanged, when there is no such property or its text is not XML.
  HRESULT GetPELMARWebProperty(const KORUnicodeString& name, KORLightXmlElementItf& element);
  // Counts the notice.
  void DocumentAttached();
  int GetDocumentAttachedCount() const { return _documentAttachedCount; }

  // --- Property set, for the host -----------------------------------------
  // Sets property `name` to the text `value` (replacing any earlier value).
  // E_FAIL for an empty name.
  HRESULT SetProperty(const KORUnicodeString& name, const KORUnicodeString& value);
  // Sets property `name` to a deep copy of the tree `element`. E_FAIL for an
  // empty name.
  HRESULT SetPropertyElement(const KORUnicodeString& name, const KORLightXmlElementItf& element);
  // Sets each "NAME=VALUE" of `pairs` (split at the first '='). E_FAIL, with
  // nothing set, when a pair has no '=' or an empty name.
  HRESULT SetProperties(const std::vector<KORUnicodeString>& pairs);
  // Reads properties in the file format (header comment) from `text` or from
  // the file at `path`. E_FAIL, with nothing set, for an unreadable file or a
  // malformed line or a zero byte anywhere; `error` (when not null) then
  // receives a one-line reason with the line number. Both read the same way.
  HRESULT SetPropertiesText(const KORUnicodeString& text, KORUnicodeString* error = nullptr);
  HRESULT LoadPropertiesFile(const KORUnicodeString& path, KORUnicodeString* error = nullptr);
  // Removes property `name`; E_FAIL when there is none.
  HRESULT RemoveProperty(const KORUnicodeString& name);
  // Non-zero when property `name` exists.
  int HasProperty(const KORUnicodeString& name) const;
  // The property names, sorted.
  std::vector<KORUnicodeString> GetPropertyNames() const;

 protected:
  // Clears `staticInstance` when it still names this object.
  ~PELMWebCustomBase() override;

 private:
  struct PropertySet;

  // The reading of the properties format from its UTF-8 bytes.
  HRESULT SetPropertiesUtf8(const std::string& text, KORUnicodeString* error);

  std::unique_ptr<PropertySet> _propertySet;
  int _documentAttachedCount = 0;
};

KOR_DECLARE_TIE_ENTRY(KORIWebCustom, PELMWebCustomBase)
