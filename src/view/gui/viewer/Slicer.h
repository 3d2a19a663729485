#pragma once

#include <vtkCommand.h>
#include <vtkImageViewer2.h>
#include <vtkSmartPointer.h>

#include <string>

class Landmarks;
class vtkActor;
class vtkActor2D;
class vtkBorderWidget;
class vtkBox;
class vtkClipPolyData;
class vtkCornerAnnotation;
class SliceCornerText;
class vtkCursor2D;
class vtkCursor3D;
class vtkGlyph3D;
class vtkImageActor;
class vtkImageData;
class vtkImageMapToColors;
class vtkImageMapToWindowLevelColors;
class vtkImageReslice;
class vtkInteractorStyle;
class vtkLabeledDataMapper;
class vtkLookupTable;
class vtkPolyDataMapper;
class vtkPolyDataMapper2D;
class vtkRegularPolygonSource;
class vtkRenderWindow;
class vtkTransform;
class vtkVertexGlyphFilter;

// Prints the corners of a border widget's rectangle in world coordinates of
// the given renderer. Views keep one ready for T1Gd images.
class vtkBorderCallback : public vtkCommand
{
public:
  static vtkBorderCallback* New();
  vtkTypeMacro(vtkBorderCallback, vtkCommand);
  void Execute(vtkObject* caller, unsigned long eventId, void* callData) override;

  vtkSmartPointer<vtkRenderer> Renderer;
  vtkSmartPointer<vtkImageActor> ImageActor;

protected:
  vtkBorderCallback();
  ~vtkBorderCallback() override;
};

// One two-dimensional view of a three-dimensional float image: an axis-aligned
// slice resliced through the image's display transform and mapped through
// window/level, with optional overlay (another image), the shared label mask,
// the points of one point list, a cursor and corner texts.
//
// Orientation follows vtkImageViewer2: 0 the YZ plane ("Sagittal", slice along
// x), 1 the XZ plane ("Coronal", along y), 2 the XY plane ("Axial", along z).
// Positions are world coordinates in millimetres. The view handles no input
// itself; commands observing its interaction style call the operations below.
// All operations run on the GUI thread; callers render after changes.
class Slicer : public vtkImageViewer2
{
public:
  static Slicer* New();
  vtkTypeMacro(Slicer, vtkImageViewer2);

  // Marks "not set" in the current position.
  static constexpr double UnsetPosition = -1e299;

  using vtkImageViewer2::SetRenderWindow;
  // Attaches the view to a render window as view viewIndex: orientation
  // 2 - viewIndex mod 3 (view 0 axial, 1 coronal, 2 sagittal). In a window
  // with view areas (ViewportSlots) the view draws in area `area` (by default
  // viewIndex mod 3).
  void SetRenderWindow(int viewIndex, vtkRenderWindow* window, int area = -1);
  // Gives the style to the render window's interactor (in a window with view
  // areas: to the view's area).
  void SetInteractorStyle(vtkInteractorStyle* style);
  // The style the view's events go to.
  vtkInteractorStyle* GetCurrentInteractorStyle() const;

  // Shows an image through its display transform; nothing without both.
  void SetImage(vtkImageData* image, vtkTransform* transform);
  vtkImageData* GetImage() const;
  vtkTransform* GetTransform() const;

  // The shared label mask, drawn through the ten-colour label table.
  void SetMask(vtkImageData* mask);
  // Kept for code that drives this part of the window from outside.
  void RemoveMask();
  vtkImageData* GetMask() const;
  double GetMaskOpacity() const { return mMaskOpacity; }
  // Accepts 0-1, or 0-10 (values above 1 are divided by 10), held to [0, 1],
  // for the mask layer and, from the next SetMask, its colour table; a NaN is
  // ignored.
  void SetMaskOpacity(double opacity);

  // Another image shown over this one through its own window/level mapping.
  void SetOverlay(vtkImageData* overlay);
  void RemoveOverlay();
  void SetOverlayOpacity(double opacity);
  double GetOverlayOpacity() const { return mOverlayOpacity; }
  vtkImageMapToWindowLevelColors* GetOverlayMapper() const;

  // Shows a point list (0 landmarks green, 1 seeds magenta, 2 tissue yellow,
  // other kinds black); points are drawn only on the current slice.
  void SetLandmarks(Landmarks* landmarks, int type);
  Landmarks* GetLandmarks() const { return mLandmarkList; }
  int GetLandmarksType() const { return mLandmarkType; }
  void UpdateLandmarks();
  // Kept for code that drives this part of the window from outside.
  void SetLandmarksVisibility(bool visible);
  bool GetLandmarksVisibility() const { return mLandmarksVisibility != 0; }

  // The active view has a green cursor, the others a red one.
  void SetActive(bool active);
  bool GetActive() const { return mActive; }
  void SetCursorColor(double r, double g, double b);
  void SetCursorVisibility(bool visible);
  bool GetCursorVisibility() const;
  bool GetCornerAnnotationVisibility() const { return mCornerAnnotationVisibility != 0; }

  // Current position at the centre voxel of the displayed extent.
  void SetInitPosition();
  // Current position, snapped to the nearest voxel centre inside the image.
  void SetCurrentPosition(double x, double y, double z);
  const double* GetCurrentPosition() const { return mCurrent; }
  // The cursor is placed by Render; kept for callers that expect it.
  void UpdateCursorPosition() {}

  void SetSliceOrientation(int orientation) override;
  int GetOrientation() const { return SliceOrientation; }
  void SetSlice(int slice) override;
  void UpdateDisplayExtent() override;
  void ForceUpdateDisplayExtent() { UpdateDisplayExtent(); }
  // Kept for code that drives this part of the window from outside.
  int* GetDisplayExtent();
  void UpdateOrientation() override;

  // Window and level; a lookup table set by a preset follows the new range.
  void SetColorWindow(double window) override;
  void SetColorLevel(double level) override;
  // Kept for code that drives this part of the window from outside.
  void SetOpacity(double opacity);
  // Turns drawing of this view's renderer on or off.
  void SetDisplayMode(bool show);
  bool GetDisplayMode() const;
  void ResetCamera();
  // Kept for code that drives this part of the window from outside.
  void FlipHorizontalView();
  // Kept for code that drives this part of the window from outside.
  void FlipVerticalView();
  // Text of corner 2, the upper left (corner 0, the lower left, holds the
  // orientation name).
  void SetImageSeriesDescription(const std::string& description);

  // Label-map views of the shared mask: show one label only, add a label to
  // those shown, show every label again. Labels are hidden through the mask's
  // colour table, never by changing the mask: strokes drawn meanwhile and a
  // saved mask keep every label. The choice is kept with the mask, so every
  // view of every image showing it follows (at its next render).
  void ResetMap();
  void AddLabelToMap(int label);
  void ShowLabelOnMap(int label);

  void SetComparisonMode(bool comparison) { mComparisonMode = comparison; }
  bool GetComparisonMode() const { return mComparisonMode; }

  vtkBorderWidget* GetBorderWidget() const;
  vtkBorderCallback* GetBorderCallback() const;

  // Brings cursor, layers and points up to date and renders the window.
  void Render() override;
  // The first half of Render: brings cursor, layers and points up to date
  // without rendering; false when the view shows no image.
  bool PrepareRender();

  // Geometry of the displayed (resliced) image as the pipeline describes it:
  // the whole extent, not only the slice currently held in memory. False
  // when the view shows no image.
  bool GetInputGeometry(double origin[3], double spacing[3], int wholeExtent[6]);

  // Converts an extent of one image into the voxel grid of another, rounding
  // every bound down.
  // Kept for code that drives this part of the window from outside.
  static void ConvertImageToImageDisplayExtent(vtkImageData* source, const int sourceExtent[6], vtkImageData* target,
                                               int targetExtent[6]);
  // Clamps an extent into bounds, or collapses it to the bounds' lower corner
  // when the two do not overlap.
  void ClipDisplayedExtent(int extent[6], int bounds[6]);
  // Value of the voxel nearest to continuous voxel coordinates (x, y, z);
  // NaN outside the image's whole extent. The rounded indices are returned.
  static double GetScalarComponentAsDouble(vtkImageData* image, double x, double y, double z, int& ix, int& iy, int& iz,
                                           int component = 0);

protected:
  Slicer();
  ~Slicer() override;

private:
  Slicer(const Slicer&) = delete;
  void operator=(const Slicer&) = delete;

  // Puts a layer's slices on the image's slice positions along the view axis.
  void AlignLayerReslice(vtkImageReslice* layerReslice);
  void UpdateLayerDisplayExtent(vtkImageReslice* layerReslice, vtkImageActor* layerActor,
                                const int imageDisplayExtent[6]);
  // Brings the mask table's label alphas in line with the labels shown.
  void ApplyMaskLabelVisibility();

  bool mActive = false;
  // The view's area in a window with view areas.
  int mArea = 0;
  int mCornerAnnotationVisibility = 1;
  int mLandmarksVisibility = 1;
  vtkSmartPointer<vtkImageData> mImage;
  vtkSmartPointer<vtkImageData> mOverlay;
  vtkSmartPointer<vtkImageData> mMask;
  vtkSmartPointer<vtkTransform> mTransform;
  Landmarks* mLandmarkList = nullptr; // borrowed from the main window
  int mLandmarkType = -1;
  vtkSmartPointer<vtkImageReslice> mReslice;
  vtkSmartPointer<vtkCursor2D> mCursor;
  vtkSmartPointer<vtkPolyDataMapper2D> mCursorMapper;
  vtkSmartPointer<vtkActor2D> mCursorActor;
  vtkSmartPointer<vtkImageReslice> mOverlayReslice;
  vtkSmartPointer<vtkImageActor> mOverlayActor;
  vtkSmartPointer<vtkImageMapToWindowLevelColors> mOverlayMapper;
  double mOverlayOpacity = 0.5;
  vtkSmartPointer<vtkImageReslice> mMaskReslice;
  vtkSmartPointer<vtkImageActor> mMaskActor;
  vtkSmartPointer<vtkImageMapToColors> mMaskMapper;
  vtkSmartPointer<vtkLookupTable> mMaskTable;
  double mMaskOpacity = 0.5;
  // Alpha of a shown label in the mask table (the opacity when it was built).
  double mMaskLabelAlpha = 0.5;
  vtkSmartPointer<vtkBox> mClipBox;
  vtkSmartPointer<vtkCursor3D> mCross;
  vtkSmartPointer<vtkGlyph3D> mCrossGlyph;
  vtkSmartPointer<vtkClipPolyData> mCrossClipper;
  vtkSmartPointer<vtkPolyDataMapper> mCrossMapper;
  vtkSmartPointer<vtkActor> mCrossActor;
  vtkSmartPointer<vtkVertexGlyphFilter> mLabelPoints;
  vtkSmartPointer<vtkClipPolyData> mLabelClipper;
  vtkSmartPointer<vtkLabeledDataMapper> mLabelMapper;
  vtkSmartPointer<vtkActor2D> mLabelActor;
  vtkSmartPointer<vtkRegularPolygonSource> mCircle;
  vtkSmartPointer<vtkGlyph3D> mCircleGlyph;
  vtkSmartPointer<vtkClipPolyData> mCircleClipper;
  vtkSmartPointer<vtkPolyDataMapper> mCircleMapper;
  vtkSmartPointer<vtkActor> mCircleActor;
  double mCurrent[3] = { UnsetPosition, UnsetPosition, UnsetPosition };
  vtkSmartPointer<vtkBorderWidget> mBorderWidget;
  vtkSmartPointer<vtkBorderCallback> mBorderCallback;
  bool mComparisonMode = false;
  vtkSmartPointer<SliceCornerText> mCornerAnnotation;
};
