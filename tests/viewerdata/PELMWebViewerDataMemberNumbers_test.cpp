// The number display and unit conversion of PELMWebViewerDataMember, against
// the real settings repository "PELMWebUnits" (in the test run's own settings
// folder).
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "KORSettingRepository.h"
#include "KORSystem.h"
#include "PELMWebUnitsRepository.h"
#include "PELMWebViewerDataMember.h"
#include "TestEnvironment.h"

namespace {

using D = PELMWebViewerDataMember;

// Puts every key at its default and commits that state; a test then writes
// what it needs, and the state is rolled back afterwards.
class Numbers : public ::testing::Test {
 protected:
  void SetUp() override {
    repository = PELMWebUnitsRepository::Open();
    ASSERT_NE(repository, nullptr);
    const PELMWebUnitsRepository::Values defaults;
    for (const auto& key : PELMWebUnitsRepository::kKeys) Set(key.name, defaults.*key.field);
    repository->Commit(0);
  }
  void TearDown() override {
    if (repository) repository->Rollback();
  }
  void Set(const char* key, unsigned int value) { ASSERT_EQ(repository->WriteSetting(key, &value, 1, 0), S_OK); }

  static std::string Text(double value, unsigned char readOnly = 0) {
    return D::DoubleToString(value, readOnly).ToUTF8();
  }
  static std::string WithUnit(double value, const char* magnitude, unsigned char readOnly = 0) {
    return D::DoubleToStringWithUnit(value, magnitude, readOnly).ToUTF8();
  }

  KORSettingRepository* repository = nullptr;
};

struct TextRow {
  double value;
  const char* text;
};

void ExpectTexts(std::initializer_list<TextRow> rows, unsigned char readOnly = 0) {
  for (const TextRow& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(D::DoubleToString(row.value, readOnly).ToUTF8(), row.text);
  }
}

TEST_F(Numbers, DefaultDisplay) {
  ExpectTexts({
      {12.5, "12.5"},
      {100, "100"},
      {0, "0"},
      {0.0015, "0.002"},
      {123456.789, "123456.789"},
      {999999.9996, "1000000"},  // the threshold is tested on the value, before rounding
      {1000000, "1e+06"},
      {1234567, "1.235e+06"},
      {0.0004, "4e-04"},  // too small for 3 decimals: exponential
      {-0.0004, "-4e-04"},
      {0.001, "0.001"},
      {0.000001, "1e-06"},
      {-12.25, "-12.25"},
  });
}

TEST_F(Numbers, TrailingZerosDecimalsAndThresholds) {
  Set("trailingZeros", 1);
  ExpectTexts({{12.5, "12.500"}, {1234567, "1.235e+06"}, {1000000, "1.000e+06"}, {0, "0.000"}});

  Set("trailingZeros", 0);
  Set("rWNumberDisplay", 0);
  ExpectTexts({{12.5, "13"}, {2.5, "3"}, {-2.5, "-3"}, {-2.7, "-3"}, {1234567, "1234567"}, {0.0004, "0"}});

  Set("rWNumberDisplay", 9);
  // No small-value threshold with 9 decimals: only exponentialLower counts.
  ExpectTexts({{0.0004, "0.0004"}, {0.0000001, "1e-07"}, {0.123456789123, "0.123456789"}});

  Set("rWNumberDisplay", 3);
  Set("exponentialGreater", 2);
  Set("exponentialLower", 1);
  ExpectTexts({{99.5, "99.5"}, {100, "1e+02"}, {0.1, "1e-01"}, {0.11, "0.11"}});
}

TEST_F(Numbers, ReadOnlyDecimalsFollowSameDisplay) {
  Set("rWNumberDisplay", 1);
  Set("rONumberDisplay", 4);
  EXPECT_EQ(Text(3.14159, 1), "3.1");  // sameDisplay 1: the read-write decimals
  EXPECT_EQ(Text(3.14159, 0), "3.1");
  Set("sameDisplay", 0);
  EXPECT_EQ(Text(3.14159, 1), "3.1416");
  EXPECT_EQ(Text(3.14159, 0), "3.1");
  Set("sameDisplay", 2);  // any non-zero value is "same display"
  EXPECT_EQ(Text(3.14159, 1), "3.1");
}

TEST_F(Numbers, ConversionsAndSymbols) {
  const struct {
    const char* magnitude;
    const char* key;
    unsigned int unit;
    double value;     // in the default unit
    double expected;  // in the chosen unit
    const char* symbol;
  } rows[] = {
      {"LENGTH", "unitLength", 0, 12.5, 12.5, "mm"},
      {"LENGTH", "unitLength", 1, 2500, 2.5, "m"},
      {"LENGTH", "unitLength", 2, 25.4, 1, "in"},
      {"POINT", "unitLength", 2, 50.8, 2, "in"},
      {"ANGLE", "unitAngle", 0, 90, 90, "deg"},
      {"ANGLE", "unitAngle", 1, 180, 180 * 2.0 * 3.141592653589793 / 360.0, "rad"},
      {"AREA", "unitArea", 0, 7, 7, "mm2"},
      {"AREA", "unitArea", 1, 3000000, 3, "m2"},
      {"AREA", "unitArea", 2, 645.16, 1, "in2"},
      // An index without a unit leaves the value and has no symbol.
      {"ANGLE", "unitAngle", 2, 90, 90, ""},
      {"LENGTH", "unitLength", 3, 5, 5, ""},
      {"AREA", "unitArea", 4000000000u, 5, 5, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.magnitude) + " " + std::to_string(row.unit));
    Set(row.key, row.unit);
    const double chosen = D::ValueInCurrentUnit(row.value, row.magnitude);
    EXPECT_DOUBLE_EQ(chosen, row.expected);
    EXPECT_NEAR(D::ValueInDefaultUnit(chosen, row.magnitude), row.value, 1e-9 * std::fabs(row.value));
    EXPECT_EQ(WithUnit(row.value, row.magnitude), Text(row.expected) + " " + row.symbol);
    Set(row.key, 0);
  }
  Set("unitAngle", 1);
  EXPECT_EQ(WithUnit(180, "ANGLE"), "3.142 rad");
  Set("unitLength", 2);
  EXPECT_EQ(WithUnit(25.4, "LENGTH"), "1 in");
  // Magnitudes are compared exactly; an unknown one converts nothing.
  EXPECT_EQ(WithUnit(25.4, "length"), "25.4 ");
  EXPECT_EQ(D::ValueInCurrentUnit(25.4, "DISTANCE"), 25.4);
  EXPECT_EQ(D::ValueInDefaultUnit(25.4, ""), 25.4);
}

TEST_F(Numbers, AChangeShowsOnTheNextCall) {
  EXPECT_EQ(WithUnit(1000, "LENGTH"), "1000 mm");
  Set("unitLength", 1);
  EXPECT_EQ(WithUnit(1000, "LENGTH"), "1 m");
  repository->Rollback();  // back to the committed millimetre
  EXPECT_EQ(WithUnit(1000, "LENGTH"), "1000 mm");
}

TEST_F(Numbers, ValuesBeyondTheUsualRange) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  ExpectTexts({{std::nan(""), "nan"}, {-std::nan(""), "nan"}, {kInf, "inf"}, {-kInf, "-inf"}, {-0.0, "0"}});

  Set("rWNumberDisplay", 0);
  ExpectTexts({{3e9, "3000000000"},
               {-3e9, "-3000000000"},
               {1e20, "100000000000000000000"},
               {-0.4, "0"},
               {std::nan(""), "nan"},
               {-kInf, "-inf"}});

  // Fixed notation of the largest values with the most decimals: over 300
  // characters.
  Set("rWNumberDisplay", 9);
  Set("trailingZeros", 1);
  Set("exponentialGreater", 4000000000u);
  char expected[512];
  for (const double value : {1e308, -std::numeric_limits<double>::max(), 123456789012345678901234567890.0}) {
    std::snprintf(expected, sizeof expected, "%.9f", value);
    SCOPED_TRACE(expected);
    EXPECT_EQ(Text(value), expected);
  }
  Set("exponentialLower", 4000000000u);
  Set("trailingZeros", 0);
  EXPECT_EQ(Text(1e-300), "0");  // 9 decimals, no threshold reached: a zero, without sign
  EXPECT_EQ(Text(-1e-300), "0");
  Set("trailingZeros", 1);
  EXPECT_EQ(Text(-1e-300), "0.000000000");
  Set("rWNumberDisplay", 3);
  EXPECT_EQ(Text(5e-324), "4.941e-324");  // the small-value threshold reaches the smallest double
}

TEST_F(Numbers, LocaleSeparator) {
  pelmweb_test::ScopedCommaLocale comma;
  if (!comma.Active()) GTEST_SKIP() << "no German locale, and none could be compiled";
  const std::string a = Text(12.5), b = Text(1234567), c = Text(100), d = Text(0.0004);
  comma.Restore();
  EXPECT_EQ(a, "12,5");
  EXPECT_EQ(b, "1,235e+06");
  EXPECT_EQ(c, "100");
  EXPECT_EQ(d, "4e-04");
  EXPECT_EQ(Text(12.5), "12.5");
}

// A stored number of decimals above 9 is reported once per process, and the
// numbers are still shown, with 9 decimals. Run in a fresh process (the
// report's once-per-process flag), which tells the number of reports by its
// exit code.
TEST(NumbersDeathTest, BadDecimalsReportedOncePerProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        KORSettingRepository* repository = PELMWebUnitsRepository::Open();
        const unsigned int bad = 12;
        repository->WriteSetting("rWNumberDisplay", &bad, 1, 0);
        ::testing::internal::CaptureStderr();
        const bool shown = D::DoubleToString(12.1234567891234, 0).ToUTF8() == "12.123456789" &&
                           D::DoubleToString(0.5, 0).ToUTF8() == "0.5" &&
                           D::DoubleToStringWithUnit(1, "LENGTH", 1).ToUTF8() == "1 mm";
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string line =
            "KORFatalError: AssertionFailed:nbMaxDecimals >= 0 && nbMaxDecimals <= REALS_DECIMALS_NB "
            "(PELMWebViewer/PELMWebViewerData.m/src/PELMWebViewerDataMember:669)\n";
        int reports = 0;
        for (std::size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + 1)) ++reports;
        std::fprintf(stderr, "%s", err.c_str());
        // The settings folder is the parent test process's, which removes it.
        std::_Exit(shown ? reports : 100);
      },
      ::testing::ExitedWithCode(1), "nbMaxDecimals");
}

}  // namespace
