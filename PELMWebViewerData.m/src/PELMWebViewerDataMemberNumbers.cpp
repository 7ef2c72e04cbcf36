// The number display and unit conversion operations of
// PELMWebViewerDataMember.
#include <langinfo.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "KORSystem.h"
#include "PELMWebUnits.h"
#include "PELMWebUnitsRepository.h"
#include "PELMWebViewerDataMember.h"

namespace {

using Values = PELMWebUnitsRepository::Values;

constexpr const char* kBadDecimalsMessage = "AssertionFailed:nbMaxDecimals >= 0 && nbMaxDecimals <= REALS_DECIMALS_NB";
constexpr const char* kBadDecimalsSource = "PELMWebViewer/PELMWebViewerData.m/src/PELMWebViewerDataMember";
constexpr int kBadDecimalsLine = 669;

// Fixed notation of the largest double with the most decimals takes 309
// digits, a sign, a separator and 9 decimals; exponential notation far less.
constexpr std::size_t kTextCapacity = 400;

// A stored number of decimals out of range is a broken setting, not an event
// of each number shown: it is reported once per process.
void ReportBadDecimals() {
  static std::atomic<bool> reported{false};
  if (!reported.exchange(true))
    KORFatalError(kBadDecimalsMessage, nullptr, nullptr, nullptr, kBadDecimalsSource, kBadDecimalsLine);
}

// The powers of ten the thresholds compare with, computed once per change of
// the settings rather than on every number.
struct Thresholds {
  unsigned long long generation = 0;
  double greater = 0;        // pow(10, exponentialGreater)
  double lower = 0;          // pow(10, -exponentialLower)
  double readWriteStep = 0;  // pow(10, -rWNumberDisplay)
  double readOnlyStep = 0;   // pow(10, -rONumberDisplay)
};

const Thresholds& ThresholdsFor(const Values& values, unsigned long long generation) {
  thread_local Thresholds cache;
  if (cache.generation != generation) {
    cache.greater = std::pow(10.0, static_cast<double>(values.exponentialGreater));
    cache.lower = std::pow(10.0, -static_cast<double>(values.exponentialLower));
    cache.readWriteStep = std::pow(10.0, -static_cast<double>(values.rWNumberDisplay));
    cache.readOnlyStep = std::pow(10.0, -static_cast<double>(values.rONumberDisplay));
    cache.generation = generation;
  }
  return cache;
}

// A text under construction: the formatted number, then its trimming.
class NumberText {
 public:
  // Writes `value` as the C library's "%.<decimals>e" or "%.<decimals>f"
  // would under the current numeric locale.
  void Format(double value, bool exponential, int decimals) {
    const auto result = std::to_chars(_buffer, _buffer + kTextCapacity, value,
                                      exponential ? std::chars_format::scientific : std::chars_format::fixed, decimals);
    if (result.ec == std::errc()) {
      _text.assign(_buffer, result.ptr);
    } else {
      // Not reached for up to 9 decimals; sized from the formatter itself.
      char format[16];
      std::snprintf(format, sizeof format, "%%.%d%c", decimals, exponential ? 'e' : 'f');
      const int size = std::snprintf(nullptr, 0, format, value);
      _text.assign(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
      if (size > 0) std::snprintf(_text.data(), _text.size() + 1, format, value);
      return;  // snprintf already wrote the locale's separator
    }
    // std::to_chars always writes ".": put the locale's separator in its place.
    const char* radix = nl_langinfo(RADIXCHAR);
    if (radix != nullptr && std::strcmp(radix, ".") != 0 && *radix != '\0') {
      const std::size_t dot = _text.find('.');
      if (dot != std::string::npos) _text.replace(dot, 1, radix);
    }
  }

  // Removes the trailing zeros (of the mantissa, for exponential text), then
  // a separator left at the end.
  void Trim(bool exponential, bool keepTrailingZeros) {
    std::string exponent;
    if (exponential && !keepTrailingZeros) {
      const std::size_t e = _text.rfind('e');
      if (e != std::string::npos) {
        exponent = _text.substr(e);
        _text.resize(e);
      }
    }
    if (!keepTrailingZeros) {
      const std::size_t last = _text.find_last_not_of('0');
      _text.resize(last == std::string::npos ? 0 : last + 1);
    }
    if (!_text.empty() && (_text.back() == '.' || _text.back() == ',')) _text.pop_back();
    _text += exponent;
  }

  // A zero shows without a sign: "-0" and "-0.000" lose their "-".
  void DropSignOfZero() {
    if (!_text.empty() && _text[0] == '-' && _text.find_first_of("123456789") == std::string::npos) _text.erase(0, 1);
  }

  KORUnicodeString ToUnicode() const {
    char16_t units[kTextCapacity];
    if (_text.size() <= kTextCapacity) {
      std::size_t i = 0;
      for (; i < _text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(_text[i]);
        if (c >= 0x80) break;  // a separator beyond ASCII: decode as UTF-8
        units[i] = c;
      }
      if (i == _text.size()) return KORUnicodeString::FromUTF16(std::u16string_view(units, i));
    }
    return KORUnicodeString(_text.c_str(), static_cast<int>(_text.size()));
  }

 private:
  char _buffer[kTextCapacity];
  std::string _text;
};

unsigned int UnitOf(int magnitude, const Values& values) {
  switch (magnitude) {
    case PELMWebUnits::kLength:
      return values.unitLength;
    case PELMWebUnits::kAngle:
      return values.unitAngle;
    case PELMWebUnits::kArea:
      return values.unitArea;
    default:
      return 0;
  }
}

}  // namespace

double PELMWebViewerDataMember::ValueInCurrentUnit(double value, KORUnicodeString magnitude) {
  const int m = PELMWebUnits::MagnitudeOf(magnitude);
  if (m < 0) return value;
  return PELMWebUnits::ToUnit(value, m, UnitOf(m, PELMWebUnitsRepository::Current()));
}

double PELMWebViewerDataMember::ValueInDefaultUnit(double value, KORUnicodeString magnitude) {
  const int m = PELMWebUnits::MagnitudeOf(magnitude);
  if (m < 0) return value;
  return PELMWebUnits::ToDefaultUnit(value, m, UnitOf(m, PELMWebUnitsRepository::Current()));
}

KORUnicodeString PELMWebViewerDataMember::DoubleToString(double value, unsigned char readOnly) {
  unsigned long long generation = 0;
  const Values& settings = PELMWebUnitsRepository::Current(&generation);
  const Thresholds& thresholds = ThresholdsFor(settings, generation);

  const bool readOnlyDecimals = readOnly != 0 && settings.sameDisplay == 0;
  const unsigned int nbMaxDecimals = readOnlyDecimals ? settings.rONumberDisplay : settings.rWNumberDisplay;
  if (nbMaxDecimals > REALS_DECIMALS_NB) ReportBadDecimals();
  const int decimals = static_cast<int>(nbMaxDecimals > REALS_DECIMALS_NB ? REALS_DECIMALS_NB : nbMaxDecimals);

  if (std::isnan(value)) return KORUnicodeString("nan");
  if (std::isinf(value)) return KORUnicodeString(value < 0 ? "-inf" : "inf");

  NumberText text;
  const double magnitude = std::fabs(value);
  if (decimals == 0) {
    // Halves away from zero; printed without decimals, so any double fits.
    text.Format(std::round(value), false, 0);
    text.DropSignOfZero();
    return text.ToUnicode();
  }

  // A non-zero value too small to show a digit with these decimals goes to
  // exponential notation instead of showing as zero.
  double lowerThreshold = thresholds.lower;
  const double step = readOnlyDecimals ? thresholds.readOnlyStep : thresholds.readWriteStep;
  if (value != 0 && nbMaxDecimals != REALS_DECIMALS_NB && nbMaxDecimals < settings.exponentialLower &&
      step > magnitude) {
    const int lower = static_cast<int>(std::ceil(-std::log10(magnitude)) - 1);
    lowerThreshold = std::pow(10.0, -static_cast<double>(lower < 0 ? 0 : lower));
  }

  const bool exponential = magnitude >= thresholds.greater || (value != 0 && lowerThreshold >= magnitude);
  text.Format(value, exponential, decimals);
  text.Trim(exponential, settings.trailingZeros != 0);
  text.DropSignOfZero();
  return text.ToUnicode();
}

KORUnicodeString PELMWebViewerDataMember::DoubleToStringWithUnit(double value, KORUnicodeString magnitude,
                                                                 unsigned char readOnly) {
  const int m = PELMWebUnits::MagnitudeOf(magnitude);
  const unsigned int unit = m < 0 ? 0 : UnitOf(m, PELMWebUnitsRepository::Current());
  KORUnicodeString text = DoubleToString(m < 0 ? value : PELMWebUnits::ToUnit(value, m, unit), readOnly);
  text += KORUnicodeChar(u' ');
  if (m >= 0) text += PELMWebUnits::Symbol(m, unit);
  return text;
}
