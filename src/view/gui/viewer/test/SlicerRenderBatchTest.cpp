// Renders asked for inside a batch wait for its end and happen once per view.
#include "SlicerRenderBatch.h"
#include "ImageToVTKImageFilter.h"
#include "Slicer.h"
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkNew.h>
#include <vtkRenderWindowInteractor.h>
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

// Views of two images share each render window (the main window shows one
// image's views and hides the others'); a batch draws each window once. A
// held window's paints (its interactor's renders, as a widget shown or
// resized asks for) wait for the end too, and are given back afterwards.
TEST(SlicerRenderBatch, EachWindowDrawsOnceAndHeldPaintsWaitForTheEnd)
{
  const Geometry geometry{ { 8, 6, 4 }, { 1.0, 1.0, 1.0 }, { 0.0, 0.0, 0.0 } };
  auto converter = ImageToVTKImageFilter<ImageType>::New();
  converter->SetInput(MakeImage(geometry, PositionCode));
  converter->Update();
  vtkNew<vtkTransform> transform;
  ViewWindows windows;
  // Views 0 and 1 of two images on windows 0 and 1.
  vtkSmartPointer<Slicer> views[4];
  for (int i = 0; i < 4; ++i)
  {
    views[i] = vtkSmartPointer<Slicer>::New();
    views[i]->SetImage(converter->GetOutput(), transform);
    views[i]->SetRenderWindow(i % 2, windows.Window(i % 2));
  }
  int renders[2] = { 0, 0 };
  vtkNew<vtkCallbackCommand> counters[2];
  for (int i = 0; i < 2; ++i)
  {
    counters[i]->SetClientData(&renders[i]);
    counters[i]->SetCallback([](vtkObject*, unsigned long, void* count, void*) { ++*static_cast<int*>(count); });
    windows.Window(i)->AddObserver(vtkCommand::StartEvent, counters[i]);
  }
  ProcessEvents();
  vtkRenderWindowInteractor* paint[2] = { windows.Window(0)->GetInteractor(), windows.Window(1)->GetInteractor() };
  ASSERT_NE(paint[0], nullptr);
  ASSERT_NE(paint[1], nullptr);
  renders[0] = renders[1] = 0;

  {
    const SlicerRenderBatch batch{ windows.Window(0), windows.Window(1) };
    for (const auto& view : views)
    {
      view->Render();
    }
    paint[0]->Render();
    paint[1]->Render();
    EXPECT_EQ(renders[0], 0);
    EXPECT_EQ(renders[1], 0);
  }
  EXPECT_EQ(renders[0], 1);
  EXPECT_EQ(renders[1], 1);

  // A held window that only painted (no view asked) draws once at the end;
  // one neither painted nor asked for stays as it is.
  {
    const SlicerRenderBatch batch{ windows.Window(0), windows.Window(1) };
    paint[0]->Render();
    paint[0]->Render();
  }
  EXPECT_EQ(renders[0], 2);
  EXPECT_EQ(renders[1], 1);

  // Paints draw at once again.
  paint[1]->Render();
  EXPECT_EQ(renders[1], 2);
  EXPECT_TRUE(paint[0]->GetEnableRender());
  EXPECT_TRUE(paint[1]->GetEnableRender());
}
