// SlicerManager: construction, the image hand-over and its conversion for
// display, display operations and the window/level presets. Cursor, link and
// point operations are in SlicerManagerNavigation.cpp.
#include "SlicerManager.h"

#include "ImageToVTKImageFilter.h"
#include "Landmarks.h"
#include "Paths.h"

#include <itkExtractImageFilter.h>

#include <vtkImageActor.h>
#include <vtkImageData.h>
#include <vtkImageMapToWindowLevelColors.h>
#include <vtkLookupTable.h>
#include <vtkMatrix4x4.h>
#include <vtkRenderer.h>
#include <vtkTransform.h>

#include <algorithm>
#include <stdexcept>

namespace
{
void RegisterSignalTypes()
{
  // The static initialiser runs the lambda once per process, however many managers are built. Qt
  // needs these types registered before it can copy them as arguments of a queued signal, which is
  // why the constructor calls this before anything else.
  static const bool registered = []
  {
    qRegisterMetaType<std::string>("std::string");
    qRegisterMetaType<VectorDouble>("VectorDouble");
    qRegisterMetaType<SlicerManager*>("SlicerManager*");
    RegisterPointValMetaTypes();
    return true;
  }();
  (void)registered;
}

vtkSmartPointer<vtkLookupTable> LabelMapTable()
{
  auto table = vtkSmartPointer<vtkLookupTable>::New();
  // A new table has 256 entries, so over 0 to 250 one entry covers about 0.98 of a unit and
  // neighbouring whole labels land in different entries. Build comes before the manual colours
  // because it fills the table with a default ramp that would overwrite them.
  table->SetTableRange(0.0, 250.0);
  table->Build();
  for (vtkIdType i = 0; i < table->GetNumberOfTableValues(); ++i)
  {
    table->SetTableValue(i, 0.0, 0.0, 0.0, 1.0);
  }
  struct Entry
  {
    double value;
    double rgba[4];
  };
  static constexpr Entry entries[] = { { 10, { 1, 1, 0, 1 } },           { 25, { 1, 1, 0, 1 } },
                                       { 50, { 1, 1, 0, 1 } },           { 150, { 0.5, 0.5, 0.5, 1 } },
                                       { 250, { 1, 1, 1, 1 } },          { 100, { 0, 1, 1, 1 } },
                                       { 175, { 1, 0, 0, 1 } },          { 200, { 0, 0.5, 0.75, 1 } },
                                       { 185, { 0.75, 0.75, 0.75, 1 } }, { 5, { 1, 1, 1, 1 } },
                                       { 210, { 0.8, 0.8, 0.8, 1 } },    { 220, { 0.85, 0.85, 0.85, 1 } } };
  // Values that are not listed keep the opaque black set above. The order of the list does not
  // matter, since GetIndex finds the entry for each value.
  for (const Entry& entry : entries)
  {
    table->SetTableValue(table->GetIndex(entry.value), entry.rgba);
  }
  return table;
}

vtkSmartPointer<vtkLookupTable> SecondLabelMapTable()
{
  auto table = vtkSmartPointer<vtkLookupTable>::New();
  // Over 0 to 4 the 256 entries are 1/64 wide: label 2 falls in entry 128, and label 4 would be
  // 256 and is clamped to the last entry, 255. Only these single entries are coloured, so a value
  // of 2.5 stays black.
  table->SetTableRange(0.0, 4.0);
  table->Build();
  for (vtkIdType i = 0; i < table->GetNumberOfTableValues(); ++i)
  {
    table->SetTableValue(i, 0.0, 0.0, 0.0, 1.0);
  }
  table->SetTableValue(table->GetIndex(2), 0.0, 1.0, 1.0, 1.0);
  table->SetTableValue(table->GetIndex(4), 0.0, 0.5, 0.75, 1.0);
  table->SetTableValue(table->GetIndex(1), 1.0, 0.0, 0.0, 1.0);
  table->SetTableValue(table->GetIndex(3), 0.75, 0.75, 0.75, 1.0);
  return table;
}

// Dark blue, blue, cyan, yellow, red to dark red over the image's range.
vtkSmartPointer<vtkLookupTable> ProbabilityTable(double minimum, double maximum)
{
  auto table = vtkSmartPointer<vtkLookupTable>::New();
  table->SetTableRange(minimum, maximum);
  // The ramps below write fixed indices: 0, 1 to 31, 32 to 95, 96 to 159, 160 to 223 and 224 to
  // 255. The size must therefore stay 256 unless all of them are changed together.
  table->SetNumberOfTableValues(256);
  table->Build();
  // The lowest entry is black, so voxels at the image minimum read as background and not as the
  // start of the blue ramp.
  table->SetTableValue(0, 0.0, 0.0, 0.0, 1.0);
  for (int i = 1; i <= 31; ++i)
  {
    table->SetTableValue(i, 0.0, 0.0, (128.0 + i * 126.0 / 32.0) / 255.0, 1.0);
  }
  for (int i = 0; i < 64; ++i)
  {
    table->SetTableValue(32 + i, 0.0, (i * 254.0 / 64.0) / 255.0, 254.0 / 255.0, 1.0);
  }
  for (int i = 0; i < 64; ++i)
  {
    table->SetTableValue(96 + i, (i * 254.0 / 64.0) / 255.0, 254.0 / 255.0, (254.0 - i * 254.0 / 64.0) / 255.0, 1.0);
  }
  for (int i = 0; i < 64; ++i)
  {
    table->SetTableValue(160 + i, 254.0 / 255.0, (254.0 - i * 254.0 / 64.0) / 255.0, 0.0, 1.0);
  }
  for (int i = 0; i < 32; ++i)
  {
    // Dividing by 31 makes the last step land exactly on the end colour: i = 0 gives red 254/255
    // and i = 31 gives 128/255.
    table->SetTableValue(224 + i, (254.0 - i * 126.0 / 31.0) / 255.0, 0.0, 0.0, 1.0);
  }
  return table;
}
} // namespace

SlicerManager::SlicerManager(int numberOfSlicers, Landmarks* landmarks, Landmarks* seedPoints, Landmarks* tissuePoints,
                             QObject* parent)
  : QObject(parent), mLandmarkPoints(landmarks), mSeedPoints(seedPoints), mTissuePoints(tissuePoints),
    mImage(vtkSmartPointer<vtkImageData>::New()), mTransform(vtkSmartPointer<vtkTransform>::New())
{
  RegisterSignalTypes();
  mFileDirection.SetIdentity();
  // A negative count is treated as 0, which leaves a manager without views. mPreviousSlice gets
  // one entry per view, so both vectors share the same index.
  const int count = std::max(0, numberOfSlicers);
  mPreviousSlice.assign(static_cast<std::size_t>(count), 0);
  for (int i = 0; i < count; ++i)
  {
    mSlicers.push_back(vtkSmartPointer<Slicer>::New());
  }
}

SlicerManager::~SlicerManager()
{
  RemoveInteractorObservers();
}

void SlicerManager::SetImage(ImageType::Pointer image)
{
  mITKImage = image;
  RebuildDisplay();
}

void SlicerManager::RebuildDisplay()
{
  // Without an ITK image nothing is rebuilt, and the views keep the VTK image and transform they
  // already have.
  if (!mITKImage)
  {
    return;
  }
  auto converter = ImageToVTKImageFilter<ImageType>::New();
  converter->SetInput(mITKImage);
  converter->Update();
  // The member keeps the converter, and with it the pipeline behind mImage, alive after this
  // function returns.
  mImageConverter = converter;
  mImage = converter->GetOutput();

  // The display transform maps the VTK image (origin and spacing, no
  // direction) into physical space: rotation D about the image origin o, that
  // is x -> D x + (o - D o). The views reslice through its inverse. For the
  // identity direction that every viewed image has, it is the identity.
  const ImageType::DirectionType& direction = mITKImage->GetDirection();
  const ImageType::PointType& origin = mITKImage->GetOrigin();
  auto matrix = vtkSmartPointer<vtkMatrix4x4>::New();
  matrix->Identity();
  // Builds o - D o one row at a time. For a half turn about z, D = diag(-1, -1, 1), and origin
  // (10, 20, 30) the translation is (20, 40, 0), which leaves the origin itself where it was.
  for (int i = 0; i < 3; ++i)
  {
    double translation = 0.0;
    for (int j = 0; j < 3; ++j)
    {
      matrix->SetElement(i, j, direction[i][j]);
      translation -= direction[i][j] * origin[j];
    }
    translation += origin[i];
    matrix->SetElement(i, 3, translation);
  }
  matrix->Invert();
  // The same transform object is kept and changed in place. It is reset first because Concatenate
  // would otherwise multiply onto the previous image's matrix.
  mTransform->Identity();
  mTransform->Concatenate(matrix);

  for (const auto& slicer : mSlicers)
  {
    slicer->SetImage(mImage, mTransform);
    // Voxels are drawn as plain blocks after every rebuild, so a change of time point also ends
    // with interpolation off.
    slicer->GetImageActor()->InterpolateOff();
  }
}

void SlicerManager::SetPerfusionImage(PerfusionImageType::Pointer series)
{
  if (series)
  {
    // Refused before anything changes: the image shown so far stays.
    const PerfusionImageType::SizeType extent = series->GetLargestPossibleRegion().GetSize();
    if (extent[3] == 0)
    {
      throw std::invalid_argument("SetPerfusionImage: the series holds 0 time points");
    }
    if (extent[0] == 0 || extent[1] == 0 || extent[2] == 0)
    {
      throw std::invalid_argument("SetPerfusionImage: the series' volumes are empty (" + std::to_string(extent[0]) +
                                  " x " + std::to_string(extent[1]) + " x " + std::to_string(extent[2]) + " voxels)");
    }
  }
  // A null series only drops the old one; the volume on display stays as it is.
  mPerfusionImage = series;
  if (!series)
  {
    return;
  }
  using ExtractFilter = itk::ExtractImageFilter<PerfusionImageType, ImageType>;
  const PerfusionImageType::RegionType largest = series->GetLargestPossibleRegion();
  PerfusionImageType::SizeType size = largest.GetSize();
  // A size of 0 tells the extract filter to collapse that axis: 128 x 128 x 40 x 60 becomes a
  // request for 128 x 128 x 40 x 0 and yields a 128 x 128 x 40 volume. The time index stays 0, so
  // the first time point is taken.
  size[3] = 0;
  PerfusionImageType::IndexType index;
  index.Fill(0);
  auto extract = ExtractFilter::New();
  extract->SetInput(series);
  extract->SetExtractionRegion(PerfusionImageType::RegionType(index, size));
  // ITK refuses to collapse an axis until a rule for the direction matrix has been chosen. With
  // this one the volume gets the identity direction.
  extract->SetDirectionCollapseToIdentity();
  extract->Update();
  mITKImage = extract->GetOutput();
  // Cuts the volume loose from the local filter, so that it stands alone as mITKImage and later
  // time points can be grafted onto it.
  mITKImage->DisconnectPipeline();
  RebuildDisplay();
}

void SlicerManager::ShowPerfusionTimePoint(int t)
{
  if (!mPerfusionImage || !mITKImage)
  {
    throw std::logic_error("ShowPerfusionTimePoint: no perfusion series is loaded");
  }
  using ExtractFilter = itk::ExtractImageFilter<PerfusionImageType, ImageType>;
  const PerfusionImageType::RegionType largest = mPerfusionImage->GetLargestPossibleRegion();
  // The sign is tested before the cast to an unsigned type. In a series of 60 time points 0 to 59
  // pass, while -1 and 60 throw before the display is touched.
  if (t < 0 || static_cast<itk::SizeValueType>(t) >= largest.GetSize(3))
  {
    throw std::out_of_range("ShowPerfusionTimePoint: time point " + std::to_string(t) + " outside the series of " +
                            std::to_string(largest.GetSize(3)) + " time points");
  }
  PerfusionImageType::SizeType size = largest.GetSize();
  size[3] = 0;
  PerfusionImageType::IndexType index;
  index.Fill(0);
  // The index picks the position along the collapsed axis: t = 5 reads from (0, 0, 0, 5) over the
  // full x, y and z size.
  index[3] = t;
  auto extract = ExtractFilter::New();
  extract->SetInput(mPerfusionImage);
  extract->SetExtractionRegion(PerfusionImageType::RegionType(index, size));
  extract->SetDirectionCollapseToSubmatrix();
  extract->Update();
  // The views keep the same image object; only its voxels change.
  mITKImage->Graft(extract->GetOutput());
  // mImage came from the converter's run on the previous voxels, so it has to be built again.
  // Unlike SetPerfusionImage, this function also renders.
  RebuildDisplay();
  Render();
}

void SlicerManager::SetOriginalOrigin(const ImageType::PointType& origin)
{
  for (int k = 0; k < 3; ++k)
  {
    mFileOrigin[k] = origin[k];
  }
}

void SlicerManager::SetOriginalOriginFromInfo(const std::vector<double>& origin)
{
  for (std::size_t k = 0; k < 3; ++k)
  {
    // Missing elements become 0 and extra ones are ignored: {12.5, -3} is stored as (12.5, -3, 0).
    mFileOrigin[k] = k < origin.size() ? origin[k] : 0.0;
  }
}

void SlicerManager::SetFilename(const std::string& path)
{
  mFileName = path;
  std::string folder, base, extension;
  orvel::splitFileName(path, folder, base, extension);
  mFileNameWithExtension = base + extension;
  mBaseFileName = base;
}

void SlicerManager::SetMask(vtkSmartPointer<vtkImageData> mask)
{
  // Only stores the pointer that mask drawing reads from this manager; the views are not told
  // about the mask here.
  mMask = mask;
}

void SlicerManager::SetRenderWindow(int i, vtkRenderWindow* window)
{
  // GetSlicer does not check its index, so i must be a valid view number.
  Slicer* slicer = GetSlicer(i);
  slicer->SetRenderWindow(i, window);
  // The view gets the base name held at this moment, so SetFilename has to run first for the
  // description to be filled.
  slicer->SetImageSeriesDescription(mBaseFileName);
}

void SlicerManager::SetDisplayMode(int i, bool show)
{
  Slicer* slicer = GetSlicer(i);
  // A view without an image ignores the request, whether it is to show or to hide.
  if (slicer->GetImage())
  {
    slicer->SetDisplayMode(show);
  }
}

void SlicerManager::SetColorWindow(double window)
{
  for (const auto& slicer : mSlicers)
  {
    slicer->SetColorWindow(window);
  }
}

void SlicerManager::SetColorLevel(double level)
{
  for (const auto& slicer : mSlicers)
  {
    slicer->SetColorLevel(level);
  }
}

double SlicerManager::GetColorWindow() const
{
  // The first view speaks for all of them, because the setters above write the same value to every
  // view. -1 means that there are no views.
  return mSlicers.empty() ? -1.0 : mSlicers.front()->GetColorWindow();
}

double SlicerManager::GetColorLevel() const
{
  return mSlicers.empty() ? -1.0 : mSlicers.front()->GetColorLevel();
}

void SlicerManager::SetPreset(int preset)
{
  // Read before anything changes, because the user preset puts exactly these values back.
  const double window0 = GetColorWindow();
  const double level0 = GetColorLevel();
  double range[2] = { 0.0, 0.0 };
  if (mImage)
  {
    mImage->GetScalarRange(range);
  }
  const double minimum = range[0];
  const double maximum = range[1];

  auto applyWindowLevel = [this](double window, double level)
  {
    // Without a lookup table the mapper shows plain grey levels. A table left by an earlier colour
    // preset would otherwise go on colouring the image.
    for (const auto& slicer : mSlicers)
    {
      slicer->GetWindowLevel()->SetLookupTable(nullptr);
    }
    for (const auto& slicer : mSlicers)
    {
      slicer->SetColorWindow(window);
    }
    for (const auto& slicer : mSlicers)
    {
      slicer->SetColorLevel(level);
    }
  };
  // Colour tables are multiplied by the window/level ramp; level -1 with
  // window 1 puts every value at or above -0.5 at full strength.
  auto applyTable = [this](vtkLookupTable* table)
  {
    for (const auto& slicer : mSlicers)
    {
      slicer->SetColorLevel(-1.0);
      slicer->SetColorWindow(1.0);
    }
    for (const auto& slicer : mSlicers)
    {
      slicer->GetWindowLevel()->SetLookupTable(table);
    }
  };

  switch (preset)
  {
    // The window spans the whole range and the level is its middle: -100 to 300 gives window 400
    // and level 100, while a constant image of 7 gives window 1 and level 7.
    case PresetAutoScale:
      // A constant image has no range; a window of 0 would divide by zero in
      // the mapping and leave nothing for the window/level drag to scale.
      applyWindowLevel(maximum > minimum ? maximum - minimum : 1.0, (maximum + minimum) * 0.5);
      break;
    // Window and level end up unchanged and only a colour table is removed. A window/level drag
    // depends on this: it sets its values first and then selects this preset.
    case PresetUserScale:
      applyWindowLevel(window0, level0);
      break;
    case PresetLabelMap:
      applyTable(LabelMapTable());
      break;
    case PresetLabelMap2:
      applyTable(SecondLabelMapTable());
      break;
    case PresetThreshold:
    {
      // The cut is counted in table entries over min ... 0.4 x max.
      const double upper = 0.4 * maximum;
      auto table = vtkSmartPointer<vtkLookupTable>::New();
      table->SetTableRange(minimum, upper);
      table->SetNumberOfTableValues(256);
      table->Build();
      const vtkIdType entries = table->GetNumberOfTableValues();
      for (vtkIdType i = 0; i < entries; ++i)
      {
        table->SetTableValue(i, 0.0, 0.0, 0.0, 1.0);
      }
      // Converts the cut from table entries to intensity. With minimum 0, maximum 1000 and a
      // threshold of 20, upper is 400 and the value is 400 * 20 / 255, about 31.4.
      mThresholdValue = (upper - minimum) * mThreshold / static_cast<double>(entries - 1) + minimum;
      if (mThreshold >= 0.0)
      {
        // The bound is inclusive, so a threshold of 20 colours entries 0 to 20, 21 in all, and 255
        // or more colours the whole table. A negative threshold leaves everything black.
        for (vtkIdType i = 0; i < entries && i <= mThreshold; ++i)
        {
          table->SetTableValue(i, 0.0, 0.5, 0.75, 1.0);
        }
      }
      applyTable(table);
      break;
    }
    case PresetProbability:
      applyTable(ProbabilityTable(minimum, maximum));
      break;
    default:
      // Geodesic (and any other number) leaves window, level and table as they are.
      break;
  }
  // Stored for every number, including those that change nothing above, because window/level
  // dragging asks for the preset to decide whether it may act.
  mPreset = preset;
}

void SlicerManager::ReapplyPreset()
{
  // SetPreset reads the scalar range and mThreshold only while it runs, so this is how a change of
  // either reaches the display.
  SetPreset(mPreset);
}

void SlicerManager::SetComparisonMode(bool comparison)
{
  mComparisonMode = comparison;
  for (const auto& slicer : mSlicers)
  {
    slicer->SetComparisonMode(comparison);
  }
}

void SlicerManager::ResetTransformationToIdentity()
{
  // The views were handed this same transform object in RebuildDisplay, so changing it in place
  // reaches them. The next rebuild sets it from the image direction again.
  mTransform->Identity();
  for (const auto& slicer : mSlicers)
  {
    // The displayed extent is brought up to date before the camera is fitted to the view, and
    // rendering comes last.
    slicer->ForceUpdateDisplayExtent();
    slicer->ResetCamera();
    slicer->Render();
  }
}

void SlicerManager::Render()
{
  for (const auto& slicer : mSlicers)
  {
    slicer->Render();
  }
}

void SlicerManager::RemoveActors()
{
  for (const auto& slicer : mSlicers)
  {
    // Called on the view directly, so views without an image are switched off too. The view
    // commands ignore events for a view whose display mode is off.
    slicer->SetDisplayMode(false);
    slicer->GetRenderer()->RemoveActor(slicer->GetImageActor());
  }
}
