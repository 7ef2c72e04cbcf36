// The script of "pelmweb run" as the script target walks it: a read-only
// view of the parsed script that knows which of its elements runs now, so
// that what the viewer does (loads, commands) is told against the element
// that did it, and that hands out no further element once the user has
// interrupted the run (Ctrl-C): nothing more of the script runs.
//
// Thread-safety: none; the viewer's thread only.
#pragma once

#include "KORLightXmlElementItf.h"

class RunScriptWalk final : public KORLightXmlElementItf {
 public:
  explicit RunScriptWalk(const KORLightXmlElementItf& script) : _script(script) {}

  // The position among the script's children (0 the first) of the element
  // handed out last; -1 before the first.
  int Current() const { return _current; }
  // Whether the walk ended early on an interrupt.
  bool Stopped() const { return _stopped; }

  KORLightXmlPosition GetChildren() const override;
  const KORLightXmlElementItf* GetChild(KORLightXmlPosition& position) const override;
  KORLightXmlElementItf* GetChild(KORLightXmlPosition& position) override;
  KORUnicodeString GetName() const override { return _script.GetName(); }
  KORLightXmlPosition GetAttributes() const override { return _script.GetAttributes(); }
  KORUnicodeString GetAttributeName(KORLightXmlPosition& position) const override {
    return _script.GetAttributeName(position);
  }
  KORUnicodeString GetAttributeValue(const KORUnicodeString& name) const override {
    return _script.GetAttributeValue(name);
  }
  KORUnicodeString GetAttributeValue(const KORUnicodeString& name,
                                     const KORUnicodeString& defaultValue) const override {
    return _script.GetAttributeValue(name, defaultValue);
  }
  KORUnicodeString GetValue() const override { return _script.GetValue(); }

  // Read-only: changes are refused or ignored.
  void Assign(const KORLightXmlElementItf&) override {}
  KORLightXmlElementItf* AddChild(const KORLightXmlElementItf&) override { return nullptr; }
  HRESULT RemoveChild(const KORLightXmlElementItf*) override { return E_FAIL; }
  void SetName(const KORUnicodeString&) override {}
  HRESULT SetAttributeValue(const KORUnicodeString&, const KORUnicodeString&) override { return E_FAIL; }
  HRESULT RemoveAttribute(const KORUnicodeString&) override { return E_FAIL; }
  void SetValue(const KORUnicodeString&) override {}
  void Reset() override {}

 private:
  const KORLightXmlElementItf& _script;
  mutable int _current = -1;
  mutable bool _stopped = false;
};
