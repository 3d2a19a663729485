#pragma once

#include <vtkFloatArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <cstddef>
#include <vector>

// One point record of a point list. Positions are world coordinates in
// millimetres (the physical space of the shown images).
struct Landmark
{
  bool active = false; // set by every write; nothing clears it
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  double value = 0.0;  // carried with the point; callers pass 0
  float radius = 0.0f; // millimetres; a seed point's extent
  int id = 0;          // caller's label: list position, or tissue type number
};

// One list of points of one kind (0 landmarks, 1 seed points, 2 tissue points),
// kept both as plain records for the panels and point files and as VTK poly
// data that the slice views draw (a cross and number per point, a circle of the
// point's radius). The main window owns three of them for the whole run; views
// and view managers only borrow them.
class Landmarks
{
public:
  static constexpr int LandmarkType = 0;
  static constexpr int SeedPointType = 1;
  static constexpr int TissuePointType = 2;
  // Most points each kind accepts; other kind numbers have no limit.
  static constexpr std::size_t MaximumLandmarks = 20;
  static constexpr std::size_t MaximumSeedPoints = 20;
  static constexpr std::size_t MaximumTissuePoints = 300;

  explicit Landmarks(int type);
  ~Landmarks();
  Landmarks(const Landmarks&) = delete;
  Landmarks& operator=(const Landmarks&) = delete;

  // Removes every record and empties the rendering data.
  void Clear();
  // Appends a point; false (and nothing changed) when the kind's limit is reached.
  bool AddLandmark(float x, float y, float z, float radius, double value, int id);
  // Replaces the record at index; only seed and tissue points accept it.
  bool SetLandmark(int index, float x, float y, float z, float radius, double value, int id);
  // Removes the last point; only landmarks and seed points accept it.
  // Kept for code that drives this part of the window from outside.
  bool RemoveLastLandmark();
  // Removes the point at index. For tissue points the shown number travels
  // with its point; for the other kinds the shown numbers stay 0, 1, 2, ...
  bool RemoveLandmark(int index);
  // Hands the current points and arrays to both poly-data objects again.
  // Kept for code that drives this part of the window from outside.
  void UpdateData();

  int GetType() const { return mType; }
  vtkPolyData* GetIdPolyData() const { return mIdPolyData; }
  vtkPolyData* GetRadiusPolyData() const { return mRadiusPolyData; }
  vtkPoints* GetPoints() const { return mPoints; }
  vtkFloatArray* GetRadii() const { return mRadii; }
  vtkFloatArray* GetIds() const { return mIds; }

  const int mType;
  // Records in insertion order; read and edited directly by the panels.
  std::vector<Landmark> mLandmarks;
  vtkSmartPointer<vtkPoints> mPoints;
  vtkSmartPointer<vtkFloatArray> mRadii;
  vtkSmartPointer<vtkFloatArray> mIds;
  vtkSmartPointer<vtkPolyData> mIdPolyData;     // points + ids: crosses and numbers
  vtkSmartPointer<vtkPolyData> mRadiusPolyData; // points + radii: circles

private:
  bool IsFull() const;
  void Publish();
};
