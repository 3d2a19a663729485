/*
 * Keeps a list of labelled points twice: as records in mLandmarks, and as parallel VTK arrays of
 * positions, radii and ids whose entry i belongs to record i. The methods that add, replace or
 * remove a point change both sides, mark the arrays modified and finish with Publish, which
 * attaches them to the two poly-data objects. Both objects share mPoints, so a moved point moves
 * in both. A refused edit returns false before anything is touched.
 */
#include "Landmarks.h"

#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

Landmarks::Landmarks(int type)
  : mType(type), mPoints(vtkSmartPointer<vtkPoints>::New()), mRadii(vtkSmartPointer<vtkFloatArray>::New()),
    mIds(vtkSmartPointer<vtkFloatArray>::New()), mIdPolyData(vtkSmartPointer<vtkPolyData>::New()),
    mRadiusPolyData(vtkSmartPointer<vtkPolyData>::New())
{
  mPoints->SetDataTypeToFloat();
  mRadii->SetNumberOfComponents(1);
  mIds->SetNumberOfComponents(1);
}

Landmarks::~Landmarks() = default;

// Asked before a point is appended, so the limit itself can be reached: with 19 seed points 19 >=
// 20 is false and a twentieth fits, and the one after it is refused.
bool Landmarks::IsFull() const
{
  const std::size_t count = mLandmarks.size();
  switch (mType)
  {
    case LandmarkType:
      return count >= MaximumLandmarks;
    case SeedPointType:
      return count >= MaximumSeedPoints;
    case TissuePointType:
      return count >= MaximumTissuePoints;
    default:
      return false;
  }
}

void Landmarks::Publish()
{
  // Attaching a pointer that is already set need not raise the modification time, so Modified is
  // called explicitly to make the pipeline see changed contents.
  mIdPolyData->SetPoints(mPoints);
  mIdPolyData->GetPointData()->SetScalars(mIds);
  mIdPolyData->Modified();
  mRadiusPolyData->SetPoints(mPoints);
  mRadiusPolyData->GetPointData()->SetScalars(mRadii);
  mRadiusPolyData->Modified();
}

void Landmarks::UpdateData()
{
  Publish();
}

// Does not go through Publish; the next successful AddLandmark attaches the arrays again.
void Landmarks::Clear()
{
  mLandmarks.clear();
  mPoints->SetNumberOfPoints(0);
  mPoints->Modified();
  mRadii->SetNumberOfTuples(0);
  mRadii->Modified();
  mIds->SetNumberOfTuples(0);
  mIds->Modified();
  mIdPolyData->Reset();
  mRadiusPolyData->Reset();
}

bool Landmarks::AddLandmark(float x, float y, float z, float radius, double value, int id)
{
  if (IsFull())
  {
    return false;
  }
  Landmark record;
  record.active = true;
  record.x = x;
  record.y = y;
  record.z = z;
  record.value = value;
  record.radius = radius;
  record.id = id;
  mLandmarks.push_back(record);

  mPoints->InsertNextPoint(x, y, z);
  mPoints->Modified();
  mRadii->InsertNextValue(radius);
  mRadii->Modified();
  mIds->InsertNextValue(static_cast<float>(id));
  mIds->Modified();
  Publish();
  return true;
}

bool Landmarks::SetLandmark(int index, float x, float y, float z, float radius, double value, int id)
{
  if (mType != SeedPointType && mType != TissuePointType)
  {
    return false;
  }
  if (index < 0 || index >= static_cast<int>(mLandmarks.size()))
  {
    return false;
  }
  Landmark& record = mLandmarks[static_cast<std::size_t>(index)];
  record.active = true;
  record.x = x;
  record.y = y;
  record.z = z;
  record.value = value;
  record.radius = radius;
  record.id = id;

  // Rebuild the rendering mirror from the active records.
  mPoints->SetNumberOfPoints(0);
  mRadii->SetNumberOfTuples(0);
  mIds->SetNumberOfTuples(0);
  // Refilling in record order keeps point i in step with record i.
  for (const Landmark& each : mLandmarks)
  {
    if (each.active)
    {
      mPoints->InsertNextPoint(each.x, each.y, each.z);
      mRadii->InsertNextValue(each.radius);
      mIds->InsertNextValue(static_cast<float>(each.id));
    }
  }
  mPoints->Modified();
  mRadii->Modified();
  mIds->Modified();
  Publish();
  return true;
}

bool Landmarks::RemoveLastLandmark()
{
  if (mType == TissuePointType || mLandmarks.empty())
  {
    return false;
  }
  const vtkIdType count = mPoints->GetNumberOfPoints();
  if (count > 0)
  {
    mPoints->SetNumberOfPoints(count - 1);
    mPoints->Modified();
  }
  // Each array is checked against its own count, so an empty one is left alone.
  if (mRadii->GetNumberOfTuples() > 0)
  {
    mRadii->RemoveLastTuple();
    mRadii->Modified();
  }
  if (mIds->GetNumberOfTuples() > 0)
  {
    mIds->RemoveLastTuple();
    mIds->Modified();
  }
  mLandmarks.pop_back();
  Publish();
  return true;
}

bool Landmarks::RemoveLandmark(int index)
{
  if (mType != LandmarkType && mType != SeedPointType && mType != TissuePointType)
  {
    return false;
  }
  const vtkIdType count = mPoints->GetNumberOfPoints();
  if (index < 0 || index >= count || index >= static_cast<int>(mLandmarks.size()))
  {
    return false;
  }
  // Tissue points keep their tissue-type number with the point; the other kinds
  // keep showing 0, 1, 2, ... by position.
  const bool idsTravel = mType == TissuePointType;
  // Closes the gap by moving each later entry down one place. Going upwards reads an entry before
  // it is overwritten.
  for (vtkIdType i = index + 1; i < count; ++i)
  {
    double position[3];
    mPoints->GetPoint(i, position);
    mPoints->SetPoint(i - 1, position);
    mRadii->SetValue(i - 1, mRadii->GetValue(i));
    if (idsTravel)
    {
      mIds->SetValue(i - 1, mIds->GetValue(i));
    }
  }
  mPoints->SetNumberOfPoints(count - 1);
  mPoints->Modified();
  mRadii->SetNumberOfTuples(count - 1);
  mRadii->Modified();
  if (idsTravel)
  {
    mIds->SetNumberOfTuples(count - 1);
  }
  else
  {
    // Dropping the last id keeps the numbering by position: ids 0, 1, 2 become 0, 1 whichever
    // point goes. Tissue ids 5, 7, 9 without the first become 7, 9.
    mIds->RemoveLastTuple();
  }
  mIds->Modified();
  mLandmarks.erase(mLandmarks.begin() + index);
  Publish();
  return true;
}
