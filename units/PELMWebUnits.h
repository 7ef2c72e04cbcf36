// PELMWebUnits: the magnitudes the viewer shows numbers of, their units, the
// conversions between a magnitude's default unit and the others, and the
// units' names and symbols.
//
// Magnitudes are numbered 0 length (points share it), 1 angle, 2 area; each
// has up to kUnitsPerMagnitude units, numbered from 0, the default unit
// (millimetre, degree, square millimetre) being 0. Length and area have three
// units, angle two. Names and symbols come from PELMWebUnitsCatalog; the
// symbols are looked up once per process and kept.
//
// Stateless apart from those kept symbols; thread-safe.
#pragma once

#include "KORTypes.h"
#include "KORUnicodeString.h"

class PELMWEB_EXPORT PELMWebUnits final {
 public:
  PELMWebUnits() = delete;

  static constexpr int kLength = 0;
  static constexpr int kAngle = 1;
  static constexpr int kArea = 2;
  static constexpr int kMagnitudeCount = 3;
  static constexpr int kUnitsPerMagnitude = 3;

  // The magnitude named by an upper-case text, compared exactly: "LENGTH" and
  // "POINT" give kLength, "ANGLE" kAngle, "AREA" kArea; any other text -1.
  static int MagnitudeOf(const KORUnicodeString& text);
  // The number of units of `magnitude` (0 for an unknown one).
  static int UnitCount(int magnitude);
  // True when `unit` is one of the units of `magnitude`.
  static bool IsUnit(int magnitude, unsigned int unit);

  // `value` in the default unit of `magnitude`, converted to `unit`; and
  // back. An unknown magnitude or unit leaves the value as it is.
  static double ToUnit(double value, int magnitude, unsigned int unit);
  static double ToDefaultUnit(double value, int magnitude, unsigned int unit);

  // The symbol of `unit` ("mm", "rad", ...); empty for an unknown magnitude
  // or unit. The reference stays valid for the life of the process.
  static const KORUnicodeString& Symbol(int magnitude, unsigned int unit);
  // The name of `unit` ("Millimeter", ...); empty for an unknown one (the
  // third angle unit included).
  static KORUnicodeString UnitName(int magnitude, unsigned int unit);
  // The name of `magnitude` ("Length", "Angle", "Area"); empty for an unknown
  // one.
  static KORUnicodeString MagnitudeName(int magnitude);
};
