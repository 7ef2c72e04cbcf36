// KORDlgSpinner: a number field with up and down arrows, stepping through a
// range. The value is kept as set or typed, also outside the range (what a
// user typed is the subscribers' to check). Ownership as for every dialog
// (KORDialog.h); not thread-safe.
#pragma once

#include "KORDialog.h"

class KOR_EXPORT KORDlgSpinner : public KORDialog {
  KOR_DECLARE_CLASS(KORDlgSpinner)
 public:
  KORDlgSpinner(KORDialog* parent, const KORString& name, int style = 0);

  // Sent when the value changes by the user, or by SetValue with notify 1.
  static KORNotification* GetSpinnerModifyNotification();

  // The range from `minimum` to `maximum` in `stepCount` steps; `mode` is the
  // toolkit's range mode, kept as given. A step count below 1 counts as 1.
  void SetRange(double minimum, double maximum, int stepCount, int mode = 1);
  double GetMinimum() const { return _minimum; }
  double GetMaximum() const { return _maximum; }
  int GetStepCount() const { return _stepCount; }
  int GetRangeMode() const { return _rangeMode; }
  // The size of one step.
  double GetStep() const { return (_maximum - _minimum) / _stepCount; }

  // The printf format of the displayed value, kept as given.
  void SetFormat(const KORString& format) { _format = format; }
  const KORString& GetFormat() const { return _format; }
  void SetVisibleTextWidth(int characters) { _visibleTextWidth = characters; }
  int GetVisibleTextWidth() const { return _visibleTextWidth; }

  // With `notify` 1 the modify notification is sent.
  void SetValue(double value, int notify = 1);
  double GetValue() const { return _value; }

  // The user types `value`, or steps up or down by one step, bounded by the
  // range; each sends the notification. E_FAIL, and nothing changes, when the
  // spinner is not sensitive. The spinner may be gone when these return.
  HRESULT UserType(double value);
  HRESULT UserStepUp();
  HRESULT UserStepDown();

 protected:
  ~KORDlgSpinner() override = default;

 private:
  double _minimum = 0.0;
  double _maximum = 1.0;
  int _stepCount = 1;
  int _rangeMode = 1;
  KORString _format;
  int _visibleTextWidth = 0;
  double _value = 0.0;
};
