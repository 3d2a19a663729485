// The peer of the opening benchmark's start-to-first-frame row: a minimal
// viewer written with plain ITK and VTK, as a developer would write one to
// look at a scan. It reads the file with ITK's reader in the type the file
// holds (16-bit integers as such, everything else as float), hands the
// voxels to VTK without a copy, and shows the three middle slices (axial,
// coronal, sagittal) side by side in one window of the screen's size, each
// with a window and level from the volume's range. At the end of its first
// render (VTK's render of a window ends after the window's buffers were
// swapped: the frame is sent to the screen) it waits for the X server to draw
// it and reports the monotonic clock's reading and what the axial third of
// the window shows (FirstFrameReport.h), then ends.
//
//   tevra_minimal_viewer_peer IMAGE [WIDTH HEIGHT]
#include <itkImage.h>
#include <itkImageFileReader.h>
#include <itkImageIOFactory.h>
#include <itkMinimumMaximumImageCalculator.h>

#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkCommand.h>
#include <vtkImageData.h>
#include <vtkImageImport.h>
#include <vtkImageProperty.h>
#include <vtkImageSlice.h>
#include <vtkImageSliceMapper.h>
#include <vtkNew.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Last: Xlib's macros would clash with the toolkits' names.
#include "FirstFrameReport.h"

namespace
{
// At the end of the window's first render: the frame is swapped.
void ReportFirstFrame(vtkObject* caller, unsigned long, void*, void*)
{
  auto* window = static_cast<vtkRenderWindow*>(caller);
  const int* size = window->GetSize();
  tevra_bench::ReportShownFrameAndEnd(static_cast<Display*>(window->GetGenericDisplayId()),
                                      reinterpret_cast<Drawable>(window->GetGenericWindowId()), 0, 0, size[0] / 3,
                                      size[1]);
}

template <typename TPixel>
int Show(const std::string& file, int width, int height, int vtkType)
{
  using Image = itk::Image<TPixel, 3>;
  auto reader = itk::ImageFileReader<Image>::New();
  reader->SetFileName(file);
  reader->Update();
  typename Image::Pointer image = reader->GetOutput();
  auto range = itk::MinimumMaximumImageCalculator<Image>::New();
  range->SetImage(image);
  range->Compute();

  const auto size = image->GetLargestPossibleRegion().GetSize();
  vtkNew<vtkImageImport> import;
  import->SetDataScalarType(vtkType);
  import->SetNumberOfScalarComponents(1);
  import->SetWholeExtent(0, static_cast<int>(size[0]) - 1, 0, static_cast<int>(size[1]) - 1, 0,
                         static_cast<int>(size[2]) - 1);
  import->SetDataExtentToWholeExtent();
  import->SetDataSpacing(image->GetSpacing()[0], image->GetSpacing()[1], image->GetSpacing()[2]);
  import->SetDataOrigin(image->GetOrigin()[0], image->GetOrigin()[1], image->GetOrigin()[2]);
  import->SetImportVoidPointer(image->GetBufferPointer());
  import->Update();

  vtkNew<vtkRenderWindow> window;
  window->SetSize(width, height);
  window->SetWindowName("Minimal viewer");
  vtkNew<vtkRenderWindowInteractor> interactor;
  interactor->SetRenderWindow(window);
  const double low = range->GetMinimum(), high = range->GetMaximum();
  for (int view = 0; view < 3; ++view)
  {
    vtkNew<vtkImageSliceMapper> mapper;
    mapper->SetInputConnection(import->GetOutputPort());
    mapper->SetOrientation(2 - view); // axial (z), coronal (y), sagittal (x)
    mapper->SetSliceNumber(static_cast<int>(size[2 - view] / 2));
    vtkNew<vtkImageSlice> slice;
    slice->SetMapper(mapper);
    slice->GetProperty()->SetColorWindow(high - low);
    slice->GetProperty()->SetColorLevel(0.5 * (high + low));
    vtkNew<vtkRenderer> renderer;
    renderer->SetViewport(view / 3.0, 0.0, (view + 1) / 3.0, 1.0);
    renderer->AddViewProp(slice);
    renderer->GetActiveCamera()->ParallelProjectionOn();
    if (view == 1)
    {
      renderer->GetActiveCamera()->SetPosition(0, -1, 0);
      renderer->GetActiveCamera()->SetViewUp(0, 0, 1);
    }
    else if (view == 2)
    {
      renderer->GetActiveCamera()->SetPosition(1, 0, 0);
      renderer->GetActiveCamera()->SetViewUp(0, 0, 1);
    }
    renderer->ResetCamera();
    window->AddRenderer(renderer);
  }
  vtkNew<vtkCallbackCommand> report;
  report->SetCallback(&ReportFirstFrame);
  window->AddObserver(vtkCommand::EndEvent, report);
  interactor->Initialize();
  window->Render();
  interactor->Start();
  return 0;
}
} // namespace

int main(int argc, char** argv)
{
  if (argc != 2 && argc != 4)
  {
    std::fprintf(stderr, "usage: %s IMAGE [WIDTH HEIGHT]\n", argv[0]);
    return 1;
  }
  const std::string file = argv[1];
  const int width = argc == 4 ? std::atoi(argv[2]) : 1920;
  const int height = argc == 4 ? std::atoi(argv[3]) : 1080;
  try
  {
    const auto io = itk::ImageIOFactory::CreateImageIO(file.c_str(), itk::IOFileModeEnum::ReadMode);
    if (!io)
    {
      std::fprintf(stderr, "no reader for %s\n", file.c_str());
      return 1;
    }
    io->SetFileName(file);
    io->ReadImageInformation();
    if (io->GetComponentType() == itk::IOComponentEnum::SHORT)
    {
      return Show<short>(file, width, height, VTK_SHORT);
    }
    return Show<float>(file, width, height, VTK_FLOAT);
  }
  catch (const std::exception& error)
  {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
