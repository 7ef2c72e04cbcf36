// KORModelIdentificator: what a representation says about the model object it
// shows. It names the object without holding a reference on it: the object's
// owner must clear the identificator (KORRep::SetNewId) before the object
// goes. A value type.
#pragma once

class KORBaseUnknown;

class KORModelIdentificator {
 public:
  explicit KORModelIdentificator(KORBaseUnknown* id = nullptr) : _id(id) {}

  // The model object, or null when the identificator names none.
  KORBaseUnknown* GetId() const { return _id; }

 private:
  KORBaseUnknown* _id;
};
