/*
 * Exercises a list of landmarks that keeps the same points twice: as records, and as VTK points,
 * radii and ids that two poly-data objects show. The tests fill a list through AddNumbered or
 * AddLandmark, change it, then read both sides, PointAt and Ids covering the VTK side.
 * ExpectMirrorConsistent closes most tests, so a change that updates one side alone fails even
 * when its return value is right. Expected results depend on the kind number given to the
 * constructor, which decides the size limit, which edits are accepted and how ids behave after a
 * removal.
 */
#include "Landmarks.h"

#include <gtest/gtest.h>

#include <vtkPointData.h>

#include <array>
#include <vector>

namespace
{
// Checks the invariant every operation keeps: one rendering entry per
// record, both poly-data objects wired to the list's points and arrays.
void ExpectMirrorConsistent(const Landmarks& list)
{
  // The record vector is the reference here; the three VTK containers are measured against it, so
  // a missed update on either side shows as a count mismatch.
  const vtkIdType count = static_cast<vtkIdType>(list.mLandmarks.size());
  EXPECT_EQ(list.mPoints->GetNumberOfPoints(), count);
  EXPECT_EQ(list.mRadii->GetNumberOfTuples(), count);
  EXPECT_EQ(list.mIds->GetNumberOfTuples(), count);
  // An empty list is checked by its counts alone. Tests that care about the poly data of an
  // emptied list must look at it themselves, as the Clear test does.
  if (count > 0)
  {
    EXPECT_EQ(list.mIdPolyData->GetPoints(), list.mPoints.GetPointer());
    EXPECT_EQ(list.mIdPolyData->GetPointData()->GetScalars(), list.mIds.GetPointer());
    EXPECT_EQ(list.mRadiusPolyData->GetPoints(), list.mPoints.GetPointer());
    EXPECT_EQ(list.mRadiusPolyData->GetPointData()->GetScalars(), list.mRadii.GetPointer());
    EXPECT_EQ(list.mIdPolyData->GetNumberOfPoints(), count);
    EXPECT_EQ(list.mRadiusPolyData->GetNumberOfPoints(), count);
  }
}

// VTK hands the coordinates back as doubles although they are stored as floats. Exact comparison
// in the tests works because values such as -2.25 or 7.5 have an exact float form; 0.1 would not
// compare equal.
std::array<double, 3> PointAt(const Landmarks& list, vtkIdType index)
{
  std::array<double, 3> position{};
  list.mPoints->GetPoint(index, position.data());
  return position;
}

// Reads the ids from the rendering array and not from the records, because after a removal the two
// may differ on purpose.
std::vector<float> Ids(const Landmarks& list)
{
  std::vector<float> ids;
  for (vtkIdType i = 0; i < list.mIds->GetNumberOfTuples(); ++i)
  {
    ids.push_back(list.mIds->GetValue(i));
  }
  return ids;
}

// Point i goes to (10i, 20i + 1, -3i) with radius 0.5i, so a point can be recognised after it
// moves: i = 2 gives (20, 41, -6) and radius 1. A failed ASSERT leaves only this helper, and the
// calling test goes on.
void AddNumbered(Landmarks& list, const std::vector<int>& ids)
{
  for (std::size_t i = 0; i < ids.size(); ++i)
  {
    const float f = static_cast<float>(i);
    ASSERT_TRUE(list.AddLandmark(10.0f * f, 20.0f * f + 1.0f, -3.0f * f, 0.5f * f, 0.0, ids[i]));
  }
}
} // namespace

TEST(Landmarks, NewListIsEmptyWithItsKind)
{
  // Pins the numeric value of the constant, since other tests here pass plain kind numbers in its
  // place.
  Landmarks list(Landmarks::TissuePointType);
  EXPECT_EQ(list.mType, 2);
  EXPECT_EQ(list.GetType(), 2);
  EXPECT_TRUE(list.mLandmarks.empty());
  ExpectMirrorConsistent(list);
  EXPECT_EQ(list.mPoints->GetDataType(), VTK_FLOAT);
}

TEST(Landmarks, AddStoresTheRecordAndItsRenderingData)
{
  Landmarks list(Landmarks::SeedPointType);
  // VTK modification times only grow, so a later, larger value proves that the add marked the poly
  // data as changed and a view will redraw it.
  const vtkMTimeType before = list.mIdPolyData->GetMTime();
  ASSERT_TRUE(list.AddLandmark(1.5f, -2.25f, 3.0f, 4.5f, 0.0, 7));
  ASSERT_EQ(list.mLandmarks.size(), 1u);
  const Landmark& record = list.mLandmarks[0];
  EXPECT_TRUE(record.active);
  EXPECT_FLOAT_EQ(record.x, 1.5f);
  EXPECT_FLOAT_EQ(record.y, -2.25f);
  EXPECT_FLOAT_EQ(record.z, 3.0f);
  EXPECT_FLOAT_EQ(record.radius, 4.5f);
  EXPECT_EQ(record.id, 7);
  EXPECT_EQ(PointAt(list, 0), (std::array<double, 3>{ 1.5, -2.25, 3.0 }));
  EXPECT_FLOAT_EQ(list.mRadii->GetValue(0), 4.5f);
  EXPECT_FLOAT_EQ(list.mIds->GetValue(0), 7.0f);
  EXPECT_GT(list.mIdPolyData->GetMTime(), before);
  ExpectMirrorConsistent(list);
}

TEST(Landmarks, EachKindRefusesPointsBeyondItsLimit)
{
  struct Case
  {
    int type;
    std::size_t limit; // 0: no limit
  };
  // The limits are 20, 20 and 300. Kind 5 stands for a list without a limit and gets 400 points,
  // more than the largest limit.
  const Case cases[] = { { 0, 20 }, { 1, 20 }, { 2, 300 }, { 5, 0 } };
  for (const Case& c : cases)
  {
    SCOPED_TRACE("kind " + std::to_string(c.type));
    Landmarks list(c.type);
    const std::size_t tries = c.limit == 0 ? 400 : c.limit;
    for (std::size_t i = 0; i < tries; ++i)
    {
      ASSERT_TRUE(list.AddLandmark(static_cast<float>(i), 0.0f, 0.0f, 1.0f, 0.0, static_cast<int>(i))) << "point " << i;
    }
    if (c.limit != 0)
    {
      // Taken when the list is exactly full. The refused point must leave the size, the last
      // record (id 19 for a limit of 20) and the modification time as they were.
      const vtkMTimeType before = list.mIdPolyData->GetMTime();
      EXPECT_FALSE(list.AddLandmark(-1.0f, -1.0f, -1.0f, 2.0f, 0.0, 999));
      EXPECT_EQ(list.mLandmarks.size(), c.limit);
      EXPECT_EQ(list.mLandmarks.back().id, static_cast<int>(c.limit) - 1);
      EXPECT_EQ(list.mIdPolyData->GetMTime(), before);
    }
    ExpectMirrorConsistent(list);
  }
}

TEST(Landmarks, SetLandmarkOnlyForSeedAndTissuePointsWithinTheList)
{
  Landmarks landmarks(Landmarks::LandmarkType);
  AddNumbered(landmarks, { 0, 1 });
  // Indexes 0 and 1 exist, so their refusal can only come from the kind; -1 and 2 lie just outside
  // the list.
  for (int index : { -1, 0, 1, 2 })
  {
    EXPECT_FALSE(landmarks.SetLandmark(index, 9.0f, 9.0f, 9.0f, 1.0f, 0.0, 5)) << index;
  }
  EXPECT_FLOAT_EQ(landmarks.mLandmarks[0].x, 0.0f);

  for (int type : { Landmarks::SeedPointType, Landmarks::TissuePointType })
  {
    SCOPED_TRACE("kind " + std::to_string(type));
    Landmarks list(type);
    ASSERT_TRUE(list.AddLandmark(1.0f, 2.0f, 3.0f, 0.0f, 0.0, 4));
    EXPECT_FALSE(list.SetLandmark(1, 9.0f, 9.0f, 9.0f, 1.0f, 0.0, 5)); // index == size
    EXPECT_FALSE(list.SetLandmark(-1, 9.0f, 9.0f, 9.0f, 1.0f, 0.0, 5));
    EXPECT_FLOAT_EQ(list.mLandmarks[0].x, 1.0f);

    // Replaces the record in place: the size stays 1 while position, radius and id change on both
    // sides.
    ASSERT_TRUE(list.SetLandmark(0, -5.0f, 6.0f, 7.5f, 2.5f, 0.0, 8));
    ASSERT_EQ(list.mLandmarks.size(), 1u);
    EXPECT_FLOAT_EQ(list.mLandmarks[0].x, -5.0f);
    EXPECT_EQ(list.mLandmarks[0].id, 8);
    EXPECT_EQ(PointAt(list, 0), (std::array<double, 3>{ -5.0, 6.0, 7.5 }));
    EXPECT_FLOAT_EQ(list.mRadii->GetValue(0), 2.5f);
    EXPECT_FLOAT_EQ(list.mIds->GetValue(0), 8.0f);
    ExpectMirrorConsistent(list);
  }
}

TEST(Landmarks, SetLandmarkKeepsTheOtherPointsInOrder)
{
  Landmarks list(Landmarks::SeedPointType);
  AddNumbered(list, { 0, 1, 2 });
  // Point 1 was at (10, 21, -3) with radius 0.5. Its neighbours must keep the positions
  // AddNumbered gave them, which shows that the rebuilt arrays keep their order.
  ASSERT_TRUE(list.SetLandmark(1, 100.0f, 200.0f, 300.0f, 9.0f, 0.0, 1));
  EXPECT_EQ(PointAt(list, 0), (std::array<double, 3>{ 0.0, 1.0, 0.0 }));
  EXPECT_EQ(PointAt(list, 1), (std::array<double, 3>{ 100.0, 200.0, 300.0 }));
  EXPECT_EQ(PointAt(list, 2), (std::array<double, 3>{ 20.0, 41.0, -6.0 }));
  EXPECT_FLOAT_EQ(list.mRadii->GetValue(1), 9.0f);
  EXPECT_FLOAT_EQ(list.mRadii->GetValue(2), 1.0f);
  ExpectMirrorConsistent(list);
}

TEST(Landmarks, RemovingAMiddlePointMovesIdsOnlyForTissuePoints)
{
  // Tissue points: the shown number (tissue type) travels with its point.
  Landmarks tissue(Landmarks::TissuePointType);
  // The ids start at 1 so that they differ from the positions 0, 1, 2. After index 1 is removed a
  // renumbered list would read 0, 1 or 1, 2, and only ids that travel with their points give 1, 3.
  AddNumbered(tissue, { 1, 2, 3 });
  ASSERT_TRUE(tissue.RemoveLandmark(1));
  EXPECT_EQ(Ids(tissue), (std::vector<float>{ 1.0f, 3.0f }));
  ASSERT_EQ(tissue.mLandmarks.size(), 2u);
  EXPECT_EQ(tissue.mLandmarks[0].id, 1);
  EXPECT_EQ(tissue.mLandmarks[1].id, 3);
  EXPECT_EQ(PointAt(tissue, 1), (std::array<double, 3>{ 20.0, 41.0, -6.0 }));
  // The radius moves with the point too: the third point had 0.5 * 2 = 1.
  EXPECT_FLOAT_EQ(tissue.mRadii->GetValue(1), 1.0f);
  ExpectMirrorConsistent(tissue);

  // Seed points and landmarks: shown numbers stay 0, 1, ... by position
  // while the records keep the ids they were given.
  for (int type : { Landmarks::SeedPointType, Landmarks::LandmarkType })
  {
    SCOPED_TRACE("kind " + std::to_string(type));
    Landmarks list(type);
    AddNumbered(list, { 0, 1, 2 });
    ASSERT_TRUE(list.RemoveLandmark(1));
    EXPECT_EQ(Ids(list), (std::vector<float>{ 0.0f, 1.0f }));
    ASSERT_EQ(list.mLandmarks.size(), 2u);
    EXPECT_EQ(list.mLandmarks[0].id, 0);
    // The record keeps id 2 while the rendering array shows 1 for the same point, so the two must
    // not be used in place of each other.
    EXPECT_EQ(list.mLandmarks[1].id, 2);
    EXPECT_EQ(PointAt(list, 1), (std::array<double, 3>{ 20.0, 41.0, -6.0 }));
    ExpectMirrorConsistent(list);
  }
}

TEST(Landmarks, RemovingTheLastIndexMovesNothing)
{
  for (int type : { 0, 1, 2 })
  {
    SCOPED_TRACE("kind " + std::to_string(type));
    Landmarks list(type);
    // Ids 5, 6, 7 match no position, so any renumbering would show. Removing the last index must
    // leave 5, 6 for seed points and landmarks as well, unlike removal from the middle.
    AddNumbered(list, { 5, 6, 7 });
    ASSERT_TRUE(list.RemoveLandmark(2));
    EXPECT_EQ(Ids(list), (std::vector<float>{ 5.0f, 6.0f }));
    EXPECT_EQ(PointAt(list, 0), (std::array<double, 3>{ 0.0, 1.0, 0.0 }));
    EXPECT_EQ(PointAt(list, 1), (std::array<double, 3>{ 10.0, 21.0, -3.0 }));
    ExpectMirrorConsistent(list);
  }
}

TEST(Landmarks, RefusedRemovalsChangeNothing)
{
  struct Case
  {
    const char* name;
    int type;
    int removeIndex; // -100: RemoveLastLandmark
    int points;
  };
  // The index cases sit on both edges of the valid range. Kind 4 accepts points but refuses
  // removal even at the valid index 0, and tissue points refuse only the remove-last call.
  const Case cases[] = {
    { "index below zero", 1, -1, 2 },
    { "index equal to the size", 1, 2, 2 },
    { "index far beyond", 2, 50, 2 },
    { "other kind number", 4, 0, 2 },
    { "remove last on tissue points", 2, -100, 2 },
    { "remove last on an empty list", 0, -100, 0 },
    { "remove from an empty list", 1, 0, 0 },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Landmarks list(c.type);
    for (int i = 0; i < c.points; ++i)
    {
      ASSERT_TRUE(list.AddLandmark(static_cast<float>(i), 1.0f, 2.0f, 0.0f, 0.0, i));
    }
    const bool removed = c.removeIndex == -100 ? list.RemoveLastLandmark() : list.RemoveLandmark(c.removeIndex);
    EXPECT_FALSE(removed);
    EXPECT_EQ(static_cast<int>(list.mLandmarks.size()), c.points);
    ExpectMirrorConsistent(list);
  }
}

TEST(Landmarks, RemoveLastLandmarkShortensLandmarksAndSeeds)
{
  for (int type : { 0, 1 })
  {
    SCOPED_TRACE("kind " + std::to_string(type));
    Landmarks list(type);
    // Here ids equal positions, so the remaining 0, 1 is right whether or not the list renumbers.
    AddNumbered(list, { 0, 1, 2 });
    ASSERT_TRUE(list.RemoveLastLandmark());
    EXPECT_EQ(list.mLandmarks.size(), 2u);
    EXPECT_EQ(Ids(list), (std::vector<float>{ 0.0f, 1.0f }));
    EXPECT_EQ(PointAt(list, 1), (std::array<double, 3>{ 10.0, 21.0, -3.0 }));
    ExpectMirrorConsistent(list);
  }
}

TEST(Landmarks, ClearEmptiesEverythingAndTheNextPointStartsAtZero)
{
  Landmarks list(Landmarks::LandmarkType);
  AddNumbered(list, { 0, 1, 2, 3 });
  list.Clear();
  EXPECT_TRUE(list.mLandmarks.empty());
  EXPECT_EQ(list.mPoints->GetNumberOfPoints(), 0);
  EXPECT_EQ(list.mRadii->GetNumberOfTuples(), 0);
  EXPECT_EQ(list.mIds->GetNumberOfTuples(), 0);
  // Checked directly because ExpectMirrorConsistent skips the poly data of an empty list; without
  // this, stale points could stay on screen unnoticed.
  EXPECT_EQ(list.mIdPolyData->GetNumberOfPoints(), 0);
  EXPECT_EQ(list.mRadiusPolyData->GetNumberOfPoints(), 0);

  // Adding after Clear proves the poly data is wired to the live arrays again and that the new
  // point takes index 0.
  ASSERT_TRUE(list.AddLandmark(4.0f, 5.0f, 6.0f, 0.0f, 0.0, 0));
  EXPECT_EQ(list.mIdPolyData->GetNumberOfPoints(), 1);
  EXPECT_EQ(list.mRadiusPolyData->GetNumberOfPoints(), 1);
  EXPECT_EQ(PointAt(list, 0), (std::array<double, 3>{ 4.0, 5.0, 6.0 }));
  ExpectMirrorConsistent(list);
}

TEST(Landmarks, UpdateDataRepublishesAfterDirectEdits)
{
  // The tumour-point panel edits records and arrays directly and then asks the
  // list to hand them to the views again.
  Landmarks list(Landmarks::TissuePointType);
  AddNumbered(list, { 1 });
  // Breaks the wiring of one poly data only. The list still holds its own points object, so
  // UpdateData has something to connect again.
  list.mIdPolyData->SetPoints(nullptr);
  // Read from the poly data the test did not touch, so a later time can only come from UpdateData.
  const vtkMTimeType before = list.mRadiusPolyData->GetMTime();
  list.UpdateData();
  ExpectMirrorConsistent(list);
  EXPECT_GT(list.mRadiusPolyData->GetMTime(), before);
}
