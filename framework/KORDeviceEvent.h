// KORDeviceEvent: what the input device reported with a gesture: the
// modifier keys held, 0 for a plain click. A value type.
#pragma once

class KORDeviceEvent {
 public:
  static constexpr int kNoModifier = 0;
  static constexpr int kShiftModifier = 0x1;
  static constexpr int kControlModifier = 0x2;

  explicit KORDeviceEvent(int modifier = kNoModifier) : _modifier(modifier) {}

  // The modifier bits.
  int GetModifier() const { return _modifier; }

 private:
  int _modifier;
};
