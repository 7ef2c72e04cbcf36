// KORViewpoint: a camera over a scene, with the root representation of that
// scene. It holds one reference on its root, and records its camera calls in
// a call log, in order ("SetZoom(2)", "SetEye(1,0,0)"; numbers as "%g").
// Reference counted, not thread-safe.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "KORBaseUnknown.h"
#include "KORRep.h"

class KOR_EXPORT KORViewpoint : public virtual KORBaseUnknown {
  KOR_DECLARE_CLASS(KORViewpoint)
 public:
  // The root representation: the top-level representations of the scene are
  // its children. Borrowed; never null.
  KORRep* GetRootRep() const { return _root; }

  const std::vector<std::string>& GetCallLog() const { return _callLog; }
  void ClearCallLog() { _callLog.clear(); }

 protected:
  // Takes over the reference the caller holds on `root`. REQUIRES: not null.
  explicit KORViewpoint(KORRep* root) : _root(root) {}
  ~KORViewpoint() override;
  // Appends "name(v1,v2,...)" to the call log.
  void LogCall(const char* name, std::initializer_list<float> values);

 private:
  KORRep* _root;
  std::vector<std::string> _callLog;
};
