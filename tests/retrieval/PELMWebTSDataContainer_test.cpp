/*
 * Checks the record of one translation answer and the manager that keeps such records by key. A
 * record reads its matrix from a text of twelve comma-separated numbers and owns the array, so
 * copies do not share it. The manager owns the records added to it and hands out plain pointers,
 * which end when the record is replaced or removed. Each test takes its objects through successive
 * calls, and later checks rest on values set earlier.
 */
#include "PELMWebTSDataContainer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "PELMWebTSDataManager.h"
#include "TestEnvironment.h"

namespace {

TEST(PELMWebTSDataContainer, StoresTwelveNumbers) {
  PELMWebTSDataContainer record;
  float m[12];
  // A marker value, so that a write by GetMatrix on a record without a matrix would show.
  std::fill(std::begin(m), std::end(m), -7.0f);
  record.GetMatrix(m);
  EXPECT_EQ(m[0], -7.0f);  // no matrix: untouched
  record.SetMatrix("1,0,0,0,1,0,0,0,1,10.5,20,30");
  record.GetMatrix(m);
  const float expected[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10.5f, 20, 30};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(m[i], expected[i]) << i;

  // Eleven numbers, thirteen, and none: each is refused as a whole.
  for (const char* bad : {"1,2,3,4,5,6,7,8,9,10,11", "1,2,3,4,5,6,7,8,9,10,11,12,13", ""}) {
    SCOPED_TRACE(bad);
    record.SetMatrix(bad);
    float again[12];
    record.GetMatrix(again);
    EXPECT_EQ(again[9], 10.5f);  // the earlier matrix stays
  }
  // Twelve fields, so this one is accepted: "x" and the empty third field read as 0, and "1e1" as
  // 10.
  record.SetMatrix("x,1,,3,4,5,6,7,8,9,10,1e1");
  record.GetMatrix(m);
  EXPECT_EQ(m[0], 0.0f);
  EXPECT_EQ(m[2], 0.0f);
  EXPECT_EQ(m[11], 10.0f);

  PELMWebTSDataContainer copy(record);
  record.SetMatrix("2,2,2,2,2,2,2,2,2,2,2,2");
  copy.GetMatrix(m);
  EXPECT_EQ(m[11], 10.0f);  // each record owns its array
  copy = record;
  copy.GetMatrix(m);
  EXPECT_EQ(m[11], 2.0f);
}

TEST(PELMWebTSDataContainer, ReadsTheDecimalPointUnderACommaLocale) {
  pelmweb_test::ScopedCommaLocale comma;
  if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma, and none could be compiled";
  PELMWebTSDataContainer record;
  // A parser that follows the locale would stop at the point and read 10 instead of 10.5.
  record.SetMatrix("1,0,0,0,1,0,0,0,1,10.5,20,30");
  comma.Restore();
  float m[12] = {};
  record.GetMatrix(m);
  EXPECT_EQ(m[9], 10.5f);
}

TEST(PELMWebTSDataContainer, ConvertedTypeComesFromTheAnswer) {
  testing::internal::CaptureStdout();
  PELMWebTSDataContainer with("<ConversionType>CGM</ConversionType>", 1, 0, PELMWebTSCallOK);
  EXPECT_EQ(with.GetConvertedType(), "CGM");
  PELMWebTSDataContainer without("<Data/>");
  EXPECT_EQ(without.GetConvertedType(), "");
  // The diagnostic lines go to the trace, never to the standard output.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(with.IsNative(), 1);
  EXPECT_EQ(with.Is3D(), 0);
  EXPECT_EQ(without.GetStatus(), PELMWebTSCallPending);
}

TEST(PELMWebTSDataManager, OwnsItsRecords) {
  PELMWebTSDataManager manager;
  PELMWebTSDataContainer* record = new PELMWebTSDataContainer("r1");
  manager.Add("k", record);
  PELMWebTSDataContainer* got = nullptr;
  ASSERT_EQ(manager.Get("k", got), S_OK);
  EXPECT_EQ(got, record);
  // A second record under the same key replaces (and destroys) the first.
  PELMWebTSDataContainer* second = new PELMWebTSDataContainer("r2");
  manager.Add("k", second);
  ASSERT_EQ(manager.Get("k", got), S_OK);
  EXPECT_EQ(got->GetServerResponse(), "r2");
  manager.Add("k", second);  // the same record again: kept, not destroyed
  ASSERT_EQ(manager.Get("k", got), S_OK);
  EXPECT_EQ(got, second);

  // This form makes the record itself from the two flags; its status starts as pending.
  manager.Add("flags", 1, 1);
  ASSERT_EQ(manager.Get("flags", got), S_OK);
  EXPECT_EQ(got->IsNative(), 1);
  EXPECT_EQ(got->GetStatus(), PELMWebTSCallPending);

  // A marker address that is compared but not dereferenced; it shows that a failed Get leaves the
  // output alone.
  PELMWebTSDataContainer* untouched = reinterpret_cast<PELMWebTSDataContainer*>(0x1);
  EXPECT_EQ(manager.Get("absent", untouched), E_FAIL);
  EXPECT_EQ(untouched, reinterpret_cast<PELMWebTSDataContainer*>(0x1));
  EXPECT_EQ(manager.Remove("absent"), E_FAIL);
  EXPECT_EQ(manager.Remove("k"), S_OK);
  EXPECT_EQ(manager.Get("k", got), E_FAIL);
}

}  // namespace
