// Renders asked for inside a batch wait for its end and happen once per view.
#include "SlicerRenderBatch.h"
#include "ImageToVTKImageFilter.h"
#include "Slicer.h"
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkNew.h>
#include <vtkTransform.h>

using namespace viewer_testing;

TEST(SlicerRenderBatch, ViewsRenderOnceWhenTheOutermostBatchEnds)
{
  const Geometry geometry{ { 8, 6, 4 }, { 1.0, 1.0, 1.0 }, { 0.0, 0.0, 0.0 } };
  auto converter = ImageToVTKImageFilter<ImageType>::New();
  converter->SetInput(MakeImage(geometry, PositionCode));
  converter->Update();
  vtkNew<vtkTransform> transform;
  ViewWindows windows;
  vtkSmartPointer<Slicer> views[2] = { vtkSmartPointer<Slicer>::New(), vtkSmartPointer<Slicer>::New() };
  int renders[2] = { 0, 0 };
  vtkNew<vtkCallbackCommand> counters[2];
  for (int i = 0; i < 2; ++i)
  {
    views[i]->SetImage(converter->GetOutput(), transform);
    views[i]->SetRenderWindow(i, windows.Window(i));
    counters[i]->SetClientData(&renders[i]);
    counters[i]->SetCallback([](vtkObject*, unsigned long, void* count, void*) { ++*static_cast<int*>(count); });
    windows.Window(i)->AddObserver(vtkCommand::StartEvent, counters[i]);
  }
  ProcessEvents();
  renders[0] = renders[1] = 0;

  {
    const SlicerRenderBatch outer;
    views[0]->Render();
    {
      const SlicerRenderBatch inner;
      views[0]->Render();
      views[1]->Render();
    }
    // The inner batch's end draws nothing: the outer one is still open.
    EXPECT_EQ(renders[0], 0);
    EXPECT_EQ(renders[1], 0);
    views[1]->Render();
  }
  EXPECT_EQ(renders[0], 1);
  EXPECT_EQ(renders[1], 1);

  // Without a batch every render draws at once.
  views[0]->Render();
  EXPECT_EQ(renders[0], 2);
}
