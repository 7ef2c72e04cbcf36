/*
 * Converts numbers between units and supplies the names and symbols shown with them, from fixed
 * tables indexed by magnitude and then unit. Range checks guard the table look-ups, so an unknown
 * pair gives an empty text, while the conversions hand its value back unchanged. Names are asked
 * of PELMWebUnitsCatalog on each call; symbols are fetched together on the first valid request and
 * then served by reference.
 */
#include "PELMWebUnits.h"

#include <array>

#include "KORSystem.h"
#include "PELMWebUnitsCatalog.h"

namespace {

struct UnitText {
  const char* key;
  const char* defaultText;
};

// Rows follow the magnitude numbers, here and in the tables below. The counts must match the
// filled cells, since IsUnit rests on them alone.
constexpr int kUnitCounts[PELMWebUnits::kMagnitudeCount] = {3, 2, 3};

constexpr UnitText kMagnitudeNames[PELMWebUnits::kMagnitudeCount] = {
    {"Length", "Length"}, {"Angle", "Angle"}, {"Area", "Area"}};

constexpr UnitText kUnitNames[PELMWebUnits::kMagnitudeCount][PELMWebUnits::kUnitsPerMagnitude] = {
    {{"MILLIMETER", "Millimeter"}, {"METER", "Meter"}, {"INCH", "Inch"}},
    {{"DEGREE", "Degree"}, {"RADIAN", "Radian"}, {nullptr, nullptr}},
    {{"SQUARE_MILLIMETER", "Square millimeter"}, {"SQUARE_METER", "Square meter"}, {"SQUARE_INCH", "Square inch"}},
};

constexpr UnitText kUnitSymbols[PELMWebUnits::kMagnitudeCount][PELMWebUnits::kUnitsPerMagnitude] = {
    {{"SYMBOL_MILLIMETER", "mm"}, {"SYMBOL_METER", "m"}, {"SYMBOL_INCH", "in"}},
    {{"SYMBOL_DEGREE", "deg"}, {"SYMBOL_RADIAN", "rad"}, {nullptr, nullptr}},
    {{"SYMBOL_SQUARE_MILLIMETER", "mm2"}, {"SYMBOL_SQUARE_METER", "m2"}, {"SYMBOL_SQUARE_INCH", "in2"}},
};

bool IsMagnitude(int magnitude) { return magnitude >= 0 && magnitude < PELMWebUnits::kMagnitudeCount; }

using SymbolTable = std::array<KORUnicodeString, PELMWebUnits::kMagnitudeCount * PELMWebUnits::kUnitsPerMagnitude>;

// Looked up once: symbols are shown after every number, and a catalog that is
// missing must not be searched for on each of them.
const SymbolTable& Symbols() {
  // The initialiser runs once even when threads race for it, and the table is never deleted, so
  // references given out by Symbol stay valid.
  static const SymbolTable* const table = [] {
    auto* symbols = new SymbolTable();
    // The table is flat: radian, magnitude 1 and unit 1, lands at 1 * 3 + 1 = 4. Cell 5, the
    // absent third angle unit, keeps its empty string.
    for (int m = 0; m < PELMWebUnits::kMagnitudeCount; ++m)
      for (int u = 0; u < PELMWebUnits::kUnitsPerMagnitude; ++u)
        if (kUnitSymbols[m][u].key)
          (*symbols)[m * PELMWebUnits::kUnitsPerMagnitude + u] =
              PELMWebUnitsCatalog::Message(kUnitSymbols[m][u].key, kUnitSymbols[m][u].defaultText);
    return symbols;
  }();
  return *table;
}

}  // namespace

int PELMWebUnits::MagnitudeOf(const KORUnicodeString& text) {
  const std::u16string& units = text.Units();
  if (units == u"LENGTH" || units == u"POINT") return kLength;
  if (units == u"ANGLE") return kAngle;
  if (units == u"AREA") return kArea;
  return -1;
}

int PELMWebUnits::UnitCount(int magnitude) { return IsMagnitude(magnitude) ? kUnitCounts[magnitude] : 0; }

bool PELMWebUnits::IsUnit(int magnitude, unsigned int unit) {
  // An unknown magnitude has a count of 0, and no unsigned number is below 0, so one comparison
  // refuses a bad magnitude and a bad unit alike.
  return unit < static_cast<unsigned int>(UnitCount(magnitude));
}

// Lengths and areas are divided by the size of the target unit: 50.8 mm in inches is 50.8 / 25.4 =
// 2. For angles, 180 degrees become 180 * 2 * pi / 360 = pi. Unit 0 matches no case and reaches
// the final return.
double PELMWebUnits::ToUnit(double value, int magnitude, unsigned int unit) {
  switch (magnitude) {
    case kLength:
      if (unit == 1) return value / 1000.0;
      if (unit == 2) return value / 25.4;
      break;
    case kAngle:
      if (unit == 1) return value * 2.0 * KORPI / 360.0;
      break;
    case kArea:
      if (unit == 1) return value / 1000000.0;
      if (unit == 2) return value / 645.16;
      break;
    default:
      break;
  }
  return value;
}

// The factors must stay the inverse of those in ToUnit, or a value converted there and back would
// change.
double PELMWebUnits::ToDefaultUnit(double value, int magnitude, unsigned int unit) {
  switch (magnitude) {
    case kLength:
      if (unit == 1) return value * 1000.0;
      if (unit == 2) return value * 25.4;
      break;
    case kAngle:
      if (unit == 1) return value * 360.0 / (KORPI * 2.0);
      break;
    case kArea:
      if (unit == 1) return value * 1000000.0;
      if (unit == 2) return value * 645.16;
      break;
    default:
      break;
  }
  return value;
}

const KORUnicodeString& PELMWebUnits::Symbol(int magnitude, unsigned int unit) {
  static const KORUnicodeString* const none = new KORUnicodeString();
  if (!IsUnit(magnitude, unit)) return *none;
  return Symbols()[magnitude * kUnitsPerMagnitude + unit];
}

KORUnicodeString PELMWebUnits::UnitName(int magnitude, unsigned int unit) {
  if (!IsUnit(magnitude, unit)) return {};
  const UnitText& name = kUnitNames[magnitude][unit];
  return PELMWebUnitsCatalog::Message(name.key, name.defaultText);
}

KORUnicodeString PELMWebUnits::MagnitudeName(int magnitude) {
  if (!IsMagnitude(magnitude)) return {};
  return PELMWebUnitsCatalog::Message(kMagnitudeNames[magnitude].key, kMagnitudeNames[magnitude].defaultText);
}
