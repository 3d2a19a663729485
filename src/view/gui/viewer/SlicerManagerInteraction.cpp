// SlicerManager: installing the navigation styles of its views with their
// view commands, and taking the commands off again when the image goes.
#include "ImageModality.h"
#include "InteractorStyleNavigator.h"
#include "SlicerManager.h"
#include "SlicerManagerCommand.h"

#include <vtkBorderRepresentation.h>
#include <vtkBorderWidget.h>
#include <vtkImageActor.h>
#include <vtkNew.h>
#include <vtkProperty2D.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>

#include <algorithm>

namespace
{
// The style events a view command observes, in order of registration.
const unsigned long ViewCommandEvents[] = { vtkCommand::KeyPressEvent,
                                            vtkCommand::WindowLevelEvent,
                                            vtkCommand::EndWindowLevelEvent,
                                            vtkCommand::StartWindowLevelEvent,
                                            vtkCommand::PickEvent,
                                            vtkCommand::StartPickEvent,
                                            vtkCommand::LeaveEvent,
                                            vtkCommand::UserEvent,
                                            vtkCommand::MouseWheelForwardEvent,
                                            vtkCommand::MouseWheelBackwardEvent,
                                            vtkCommand::LeftButtonReleaseEvent,
                                            vtkCommand::EndPickEvent,
                                            vtkCommand::EndInteractionEvent };
} // namespace

void SlicerManager::SetInteractorStyleNavigator(int i, InteractorStyleNavigator* style)
{
  if (i < 0 || i >= GetNumberOfSlicers() || !style)
  {
    return;
  }
  RemoveInteractorObservers(i);
  Slicer* view = GetSlicer(i);

  vtkNew<SlicerManagerCommand> command;
  command->mManager = this;
  command->mSlicerNumber = i;
  view->SetInteractorStyle(style);
  for (const unsigned long event : ViewCommandEvents)
  {
    mInteractorObservers.push_back({ style, style->AddObserver(event, command, 0.0f), i });
  }

  // T1Gd images carry a border widget for marking a box on the slice: on the
  // interactor of the view's window, in the view's renderer (a window may
  // hold several views, and the style of a view not under the pointer has
  // no interactor).
  vtkRenderWindowInteractor* interactor =
    view->GetRenderWindow() ? view->GetRenderWindow()->GetInteractor() : style->GetInteractor();
  if (mImageType == TEVRA::T1Gd && interactor)
  {
    vtkBorderWidget* border = view->GetBorderWidget();
    border->SetInteractor(interactor);
    border->SetDefaultRenderer(view->GetRenderer());
    border->CreateDefaultRepresentation();
    if (auto* representation = vtkBorderRepresentation::SafeDownCast(border->GetRepresentation()))
    {
      representation->GetBorderProperty()->SetColor(1.0, 0.0, 0.0);
    }
    border->SelectableOff();
    view->GetBorderCallback()->Renderer = view->GetRenderer();
    view->GetBorderCallback()->ImageActor = view->GetImageActor();
    mInteractorObservers.push_back({ border, border->AddObserver(vtkCommand::InteractionEvent, command, 0.0f), i });
    border->On();
  }
}

void SlicerManager::RemoveInteractorObservers(int view)
{
  for (const InteractorObserver& observer : mInteractorObservers)
  {
    if ((view < 0 || observer.view == view) && observer.subject)
    {
      observer.subject->RemoveObserver(observer.tag);
    }
  }
  mInteractorObservers.erase(std::remove_if(mInteractorObservers.begin(), mInteractorObservers.end(),
                                            [view](const InteractorObserver& observer)
                                            { return view < 0 || observer.view == view; }),
                             mInteractorObservers.end());
}

void SlicerManager::RemoveInteractorObservers()
{
  RemoveInteractorObservers(-1);
}
