/*
 * Holds a number with a range and a step count, and sends a shared notification on changes. Typing
 * and stepping both end in SetValue, after a check that the spinner is sensitive.
 */
#include "KORDlgSpinner.h"

#include <algorithm>

#include "KORDlgNotification.h"

KOR_IMPLEMENT_CLASS(KORDlgSpinner, KORTypeOfClassImplementation, KORDialog, "KORNull")

KORDlgSpinner::KORDlgSpinner(KORDialog* parent, const KORString& name, int style) : KORDialog(parent, name, style) {}

KORNotification* KORDlgSpinner::GetSpinnerModifyNotification() {
  return KORDlgNotification::Shared("KORDlgSpinnerModifyNotification");
}

void KORDlgSpinner::SetRange(double minimum, double maximum, int stepCount, int mode) {
  _minimum = minimum;
  _maximum = maximum;
  // A count of zero or less is stored as 1.
  _stepCount = std::max(stepCount, 1);
  _rangeMode = mode;
}

// Stores the value as given; limits are applied by the step methods alone.
void KORDlgSpinner::SetValue(double value, int notify) {
  _value = value;
  if (notify) Notify(GetSpinnerModifyNotification());
}

HRESULT KORDlgSpinner::UserType(double value) {
  if (!IsEffectivelySensitive()) return E_FAIL;
  SetValue(value, 1);
  return S_OK;
}

HRESULT KORDlgSpinner::UserStepUp() {
  if (!IsEffectivelySensitive()) return E_FAIL;
  // Stops at the maximum: 9 with a step of 2 and a maximum of 10 gives 10, not 11.
  SetValue(std::min(_value + GetStep(), _maximum), 1);
  return S_OK;
}

HRESULT KORDlgSpinner::UserStepDown() {
  if (!IsEffectivelySensitive()) return E_FAIL;
  SetValue(std::max(_value - GetStep(), _minimum), 1);
  return S_OK;
}
