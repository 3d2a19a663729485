#pragma once

#include "PointVal.h"
#include "Slicer.h"

#include <itkImage.h>

#include <QObject>
#include <QVariantList>

#include <vtkSmartPointer.h>
#include <vtkWeakPointer.h>

#include <list>
#include <string>
#include <vector>

class InteractorStyleNavigator;
class Landmarks;
class vtkObject;
class vtkImageData;
class vtkRenderWindow;
class vtkTransform;
template <typename TImage>
class ImageToVTKImageFilter;

using VectorDouble = std::vector<double>;
Q_DECLARE_METATYPE(VectorDouble)

// The view-side representative of one loaded image: its three slice views
// (view 0 axial, 1 coronal, 2 sagittal), the float image in ITK form and its
// VTK copy with the transform every view reslices through, the image's names
// and identity, its window/level preset, and the point editing and linked
// navigation that the view commands drive. It borrows the main window's three
// point lists and the drawing mask shared by all images, and reports what
// happens through its signals. GUI thread only.
class SlicerManager : public QObject
{
  Q_OBJECT

public:
  using ImageType = itk::Image<float, 3>;
  using PerfusionImageType = itk::Image<float, 4>;

  // Window/level presets (the index in the main window's preset list).
  enum Preset
  {
    PresetAutoScale = 0,
    PresetUserScale = 1,
    PresetLabelMap = 2,
    PresetLabelMap2 = 3,
    PresetThreshold = 4,
    PresetProbability = 5,
    PresetGeodesic = 6
  };
  // Number of tissue types counted for tissue points (ids 1 ... 15).
  static constexpr int NumberOfTissueTypes = 15;

  SlicerManager(int numberOfSlicers, Landmarks* landmarks, Landmarks* seedPoints, Landmarks* tissuePoints,
                QObject* parent = nullptr);
  ~SlicerManager() override;
  SlicerManager(const SlicerManager&) = delete;
  SlicerManager& operator=(const SlicerManager&) = delete;

  // --- Image and display ---------------------------------------------------
  // Keeps the image and rebuilds the VTK image and the display transform.
  void SetImage(ImageType::Pointer image);
  ImageType::Pointer GetITKImage() const { return mITKImage; }
  // Keeps a four-dimensional series and shows its time point 0. Throws
  // std::invalid_argument, changing nothing, for a series without time points
  // or with empty volumes.
  void SetPerfusionImage(PerfusionImageType::Pointer series);
  // Shows time point t of the series; throws std::out_of_range for a time
  // point outside the series and std::logic_error without a series.
  void ShowPerfusionTimePoint(int t);
  void SetOriginalOrigin(const ImageType::PointType& origin);
  // x, y from elements 0, 1; z from element 2 (0 when absent).
  void SetOriginalOriginFromInfo(const std::vector<double>& origin);
  void SetFilename(const std::string& path);
  void SetMask(vtkSmartPointer<vtkImageData> mask);
  Slicer* GetSlicer(int i) const { return mSlicers[static_cast<std::size_t>(i)]; }
  int GetNumberOfSlicers() const { return static_cast<int>(mSlicers.size()); }
  void SetRenderWindow(int i, vtkRenderWindow* window);
  void SetDisplayMode(int i, bool show);
  void SetColorWindow(double window);
  void SetColorLevel(double level);
  double GetColorWindow() const;
  double GetColorLevel() const;
  void SetPreset(int preset);
  int GetPreset() const { return mPreset; }
  void ReapplyPreset();
  // Kept for code that drives this part of the window from outside.
  void SetComparisonMode(bool comparison);
  void ResetTransformationToIdentity();
  void Render();
  // Hides the views and takes the image actors out (the image is closing).
  void RemoveActors();

  // --- Cursor, slices, links and points -----------------------------------
  // Moves the other views to view i's position and reports changed slices.
  void MoveViewsToSlicerPosition(int i);
  void EmitSliceIfChanged(int i);
  // Sends view i's position to every linked image (inside the image only).
  void EmitLinkedPosition(int i);
  // Reports the voxel and value under view i's cursor (UpdatePosition).
  void EmitCursorPositionInfo(int i);
  void EmitCurrentImageChanged();
  void EmitCurrentPickedImageChanged();
  // Every view takes the reference view's zoom and the in-plane part of its camera.
  void CopyCameraFromSlicer(Slicer* reference);
  void AddLink(const std::string& id);
  void RemoveLink(const std::string& id);
  // Chooses the point kind that point edits go to (0 landmarks, 1 seeds,
  // 2 tissue points) and the list the views show; row is the seed point to
  // edit or the tissue type number.
  void SetActiveLandmarksType(int type, int row, int col);
  void AddOrUpdatePoint(float x, float y, float z);
  void SetSeedRadiusOrAddTissuePoint(float x, float y, float z);
  void AddNewPoint(float x, float y, float z);
  void ToggleInterpolation();
  void NotifySliderChanged(int slicer, int slice);
  void EmitDrawingAction(const std::vector<PointVal>& records);

  // --- Interaction ----------------------------------------------------------
  // Gives view i's interactor the style and registers a new view command
  // (SlicerManagerCommand) for view i on it, replacing this manager's earlier
  // command for view i. For T1Gd images the view's border widget is enabled
  // on the style's interactor as well.
  void SetInteractorStyleNavigator(int i, InteractorStyleNavigator* style);
  // Takes this manager's commands off every style and border widget they
  // observe; the destructor does it, so no command outlives its manager.
  void RemoveInteractorObservers();

  // --- Fields (the main window's loader writes several of them directly) ----
  Landmarks* mLandmarkPoints = nullptr; // kind 0, borrowed
  Landmarks* mSeedPoints = nullptr;     // kind 1, borrowed
  Landmarks* mTissuePoints = nullptr;   // kind 2, borrowed
  int mActivePointType = -1;
  int mActivePointRow = -1;
  int mActivePointColumn = -1;
  std::string mTempFolder;
  vtkSmartPointer<vtkImageData> mImage;
  ImageType::Pointer mITKImage;
  // Direction and origin (millimetres) of the image as read from its file,
  // before it was reoriented (kept for writing results back in the file's
  // frame; point edits snap to the displayed image's grid).
  ImageType::DirectionType mFileDirection;
  double mFileOrigin[3] = { 0.0, 0.0, 0.0 };
  PerfusionImageType::Pointer mPerfusionImage;
  vtkSmartPointer<vtkTransform> mTransform;
  vtkSmartPointer<vtkImageData> mMask; // shared with the main window
  itk::SmartPointer<ImageToVTKImageFilter<ImageType>> mImageConverter;
  std::vector<vtkSmartPointer<Slicer>> mSlicers;
  int mPreset = PresetAutoScale;
  std::string mFileName;
  std::string mFileOrientation;
  // The voxel type of the file the image was read from, as ITK names it
  // ("short", "unsigned_char", "float", ...); empty when not read from a file.
  // Saving keeps it while the voxels fit it.
  std::string mFilePixelType;
  int mImageType = 0; // a TEVRA::ImageModalityType value; 9 for perfusion series
  // 1 when the image's subject still needs denoising, bias correction and
  // registration before a loaded-subject recurrence estimate (read from the
  // T1-Gd image); the loaders leave it at 0.
  int mPreprocessingMarker = 0;
  std::string mFileNameWithExtension;
  std::string mBaseFileName;
  std::string mId;
  std::list<std::string> mLinkedIds;
  std::vector<int> mPreviousSlice;
  // The threshold preset's cut in lookup-table entries (0 ... 255), and the
  // same cut in image intensity as the last threshold preset computed it.
  double mThreshold = 20.0;
  double mThresholdValue = 0.0;
  bool mComparisonMode = false;

signals:
  void currentImageChanged(std::string& id);
  void currentPickedImageChanged(std::string id);
  void UpdatePosition(int visibility, double x, double y, double z, double X, double Y, double Z, double value);
  void UpdateOrientation(int slicer, int orientation);
  void UpdateSlice(int slicer, int slice);
  void UpdateSliceRange(int slice, int min, int max);
  void WindowLevelChanged();
  void UpdateLinkManager(std::string id, int slicer, double x, double y, double z);
  void LandmarkAdded();
  void UpdateNumberOfPoints(int drawn_points, VectorDouble tissueTypeCounter);
  void SeedPointsAdded();
  void SeedPointsAdded(int index, bool update);
  void TissuePointsAdded(int index);
  void HighlightTableIndexOnDeletion(double x, double y, double z, double x1, double y1, double z1, double value);
  void TissuePointsRemoved(int index);
  void ChangeImageWithOrder(SlicerManager* sm, int order);
  void LeftButtonReleaseSignal(int slicer);
  void AVerticalSliderHasChanged(int slicer, int slice);
  void UpdateNumberOfPoints(int nearpoints, int farpoints);
  void UpdateBorderWidgetInMain(double startX, double startY, double endX, double endY);
  void UpdateBorderWidgetInMain(double startZ, double endZ);
  void UpdateActionInMain(QVariantList points);

private:
  // An observer this manager registered for its view commands.
  struct InteractorObserver
  {
    vtkWeakPointer<vtkObject> subject;
    unsigned long tag = 0;
    int view = -1;
  };
  void RemoveInteractorObservers(int view);
  std::vector<InteractorObserver> mInteractorObservers;

  void RebuildDisplay();
  // Index of a point on the grid of the file origin and view 0's spacing;
  // false when it lies outside view 0's image.
  bool SnapPoint(float x, float y, float z, float snapped[3]);
  void AddTissuePoint(const float snapped[3]);
  void EmitTissueCount();
};
