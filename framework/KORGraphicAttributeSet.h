// KORGraphicAttributeSet: how a graphic primitive is drawn: a set of flag
// bits and a type, both 0 when made by default. A value type.
#pragma once

class KORGraphicAttributeSet {
 public:
  KORGraphicAttributeSet() = default;

  // Sets (on non-zero) or clears the flag bits of `bits`.
  void SetFlag(unsigned int bits, int on = 1) { _flags = on ? (_flags | bits) : (_flags & ~bits); }
  unsigned int GetFlags() const { return _flags; }

  void SetType(int type) { _type = type; }
  int GetType() const { return _type; }

  bool operator==(const KORGraphicAttributeSet& o) const { return _flags == o._flags && _type == o._type; }
  bool operator!=(const KORGraphicAttributeSet& o) const { return !(*this == o); }

 private:
  unsigned int _flags = 0;
  int _type = 0;
};
