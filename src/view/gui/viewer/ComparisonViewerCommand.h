#pragma once

#include "MaskDrawingTools.h"
#include "PointVal.h"
#include "Slicer.h"

#include <QPointer>
#include <QWidget>

#include <vtkCommand.h>
#include <vtkSmartPointer.h>

#include <vector>

class InteractorStyleNavigator;
class SlicerManager;
class ViewCommandHost;

// The observer of one comparison viewer's navigation style. In comparison
// mode two or three images are shown side by side, each in an axial
// comparison viewer; a pick, slice step, zoom or window/level drag in any of
// them applies to all of them, and drawing in any of them writes into the
// shared mask. Results go to the host window: slice number, intensity under
// the pick, window and level.
class ComparisonViewerCommand : public vtkCommand
{
public:
  static ComparisonViewerCommand* New();
  vtkTypeMacro(ComparisonViewerCommand, vtkCommand);

  void SetCurrentViewer(vtkSmartPointer<Slicer> viewer) { mCurrentViewer = viewer; }
  void SetComparisonViewers(const std::vector<vtkSmartPointer<Slicer>>& viewers) { mViewers = viewers; }
  void Execute(vtkObject* caller, unsigned long eventId, void* callData) override;

  // The events a comparison command observes on its style, in order of
  // registration.
  static const std::vector<unsigned long>& ObservedEvents();
  // Gives every viewer a new navigation style (automatic clipping range on)
  // observed by a new command that knows all viewers and the first loaded
  // image's manager. The interactors keep the styles, the styles the commands.
  static void InstallOnViewers(const std::vector<vtkSmartPointer<Slicer>>& viewers, SlicerManager* firstManager);

  // The first loaded image's manager: its image's scalar range steps the
  // level, its mask (shared by all images) is drawn into, and it hands
  // finished strokes on. Borrowed.
  QPointer<SlicerManager> mManager;
  double mInitialWindow = 0.0;
  double mInitialLevel = 0.0;
  QPointer<QWidget> mMainWindow; // the host found last
  std::vector<PointVal> mStrokeRecords;
  std::vector<PointVal> mPreviewRecords;
  MaskDrawingTools::ShapeStart mShapeStart;
  std::vector<vtkSmartPointer<Slicer>> mViewers;
  vtkSmartPointer<Slicer> mCurrentViewer;

protected:
  ComparisonViewerCommand();
  ~ComparisonViewerCommand() override;

private:
  ComparisonViewerCommand(const ComparisonViewerCommand&) = delete;
  void operator=(const ComparisonViewerCommand&) = delete;

  void StepSlice(int step);
  void Pick(int x, int y);
  void Draw(int x, int y);
  void WindowLevel(InteractorStyleNavigator* style);
  bool DisplayToWorld(int x, int y, double world[3]);

  ViewCommandHost* mHost = nullptr; // valid during one Execute
};
