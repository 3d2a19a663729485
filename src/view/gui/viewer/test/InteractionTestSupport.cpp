/*
 * Feeds scripted mouse and key input to real views and builds the loaded images that the input
 * acts on. EventDriver writes position and modifier keys into a VTK interactor and then raises the
 * event there, so input reaches the installed styles without passing through Qt's event queue.
 * InteractiveImages owns the windows, the shared mask and landmarks, and the managers drawing into
 * them. Its constructor loads every image before it installs navigation, shows the first one and
 * activates the host. A QApplication must exist first, because the host is a widget.
 */
#include "InteractionTestSupport.h"

#include "ViewNavigationSetup.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <vtkCommand.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

using namespace viewer_testing;

namespace interaction_testing
{
RecordingHost::RecordingHost()
{
  resize(120, 80);
  move(1000, 600);
  show();
}

void RecordingHost::Activate()
{
  QApplication::setActiveWindow(this);
}

EventDriver::EventDriver(vtkRenderWindowInteractor* interactor) : mInteractor(interactor) {}

void EventDriver::Set(int x, int y, Keys keys, const char* keySym)
{
  // The key code is set only for one-character symbols: "r" gives 'r', while "Left", an empty
  // string and null give 0.
  const char code = keySym && keySym[0] && !keySym[1] ? keySym[0] : 0;
  mInteractor->SetEventInformation(x, y, keys.control ? 1 : 0, keys.shift ? 1 : 0, code, 0, keySym);
  // The call above carries only control and shift, so alt is set on its own. All three are written
  // for each event, so a key held in one event does not leak into the next.
  mInteractor->SetAltKey(keys.alt ? 1 : 0);
}

void EventDriver::Fire(unsigned long event, int x, int y, Keys keys)
{
  Set(x, y, keys);
  mInteractor->InvokeEvent(event, nullptr);
}

void EventDriver::LeftPress(int x, int y, Keys keys)
{
  Fire(vtkCommand::LeftButtonPressEvent, x, y, keys);
}

void EventDriver::LeftRelease(int x, int y, Keys keys)
{
  Fire(vtkCommand::LeftButtonReleaseEvent, x, y, keys);
}

void EventDriver::RightPress(int x, int y, Keys keys)
{
  Fire(vtkCommand::RightButtonPressEvent, x, y, keys);
}

void EventDriver::RightRelease(int x, int y, Keys keys)
{
  Fire(vtkCommand::RightButtonReleaseEvent, x, y, keys);
}

void EventDriver::Move(int x, int y, Keys keys)
{
  Fire(vtkCommand::MouseMoveEvent, x, y, keys);
}

void EventDriver::WheelForward(int x, int y, Keys keys)
{
  Fire(vtkCommand::MouseWheelForwardEvent, x, y, keys);
}

void EventDriver::WheelBackward(int x, int y, Keys keys)
{
  Fire(vtkCommand::MouseWheelBackwardEvent, x, y, keys);
}

void EventDriver::Key(const std::string& keySym, Keys keys)
{
  // A key press happens where the mouse last was, so the position of the previous event is kept.
  const int* position = mInteractor->GetEventPosition();
  Set(position[0], position[1], keys, keySym.c_str());
  mInteractor->InvokeEvent(vtkCommand::KeyPressEvent, nullptr);
  mInteractor->InvokeEvent(vtkCommand::CharEvent, nullptr);
  mInteractor->InvokeEvent(vtkCommand::KeyReleaseEvent, nullptr);
}

void EventDriver::Enter()
{
  mInteractor->InvokeEvent(vtkCommand::EnterEvent, nullptr);
}

void EventDriver::Leave()
{
  mInteractor->InvokeEvent(vtkCommand::LeaveEvent, nullptr);
}

void EventDriver::Drag(const std::vector<std::array<int, 2>>& path, Keys keys)
{
  if (path.empty())
  {
    return;
  }
  LeftPress(path.front()[0], path.front()[1], keys);
  for (std::size_t k = 1; k < path.size(); ++k)
  {
    Move(path[k][0], path[k][1], keys);
  }
  // A path of one point gives a press and a release with no move between them, which is what Click
  // relies on.
  LeftRelease(path.back()[0], path.back()[1], keys);
}

void EventDriver::Click(int x, int y, Keys keys)
{
  Drag({ { x, y } }, keys);
}

const Geometry InteractiveImages::kGeometry{ { 20, 16, 12 }, { 1.5, 2.0, 2.5 }, { -12.0, 5.0, -20.0 } };

InteractiveImages::InteractiveImages(int count, int windowSize)
  : windows(windowSize, windowSize), mask(MakeMask(kGeometry))
{
  for (int n = 0; n < count; ++n)
  {
    // Managers hold pointers to the landmark sets of this struct. The sets are declared before the
    // managers and so are destroyed after them.
    auto manager = std::make_unique<SlicerManager>(3, &landmarks, &seeds, &tissues);
    // Image n holds the position code plus 1000 n, so images tell apart.
    manager->SetImage(MakeImage(kGeometry, [n](int x, int y, int z) { return PositionCode(x, y, z) + 1000.0f * n; }));
    const std::string id = "image-" + std::to_string(n);
    manager->SetFilename("/data/" + id + ".nii.gz");
    manager->mId = id;
    // Read back from the loaded image, so this has to follow SetImage.
    manager->SetOriginalOrigin(manager->GetITKImage()->GetOrigin());
    manager->SetMask(mask);
    for (int i = 0; i < 3; ++i)
    {
      manager->SetRenderWindow(i, windows.Window(i));
      manager->GetSlicer(i)->SetMask(mask);
      manager->GetSlicer(i)->SetLandmarks(&landmarks, 0);
    }
    manager->SetPreset(SlicerManager::PresetAutoScale);
    managers.push_back(std::move(manager));
  }
  // Navigation is set up from the managers list, so the loop must have filled it.
  SetUpNavigation();
  Show(0);
  host.Activate();
  ProcessEvents();
}

InteractiveImages::~InteractiveImages()
{
  // The managers go before the windows they render into.
  managers.clear();
}

vtkRenderWindowInteractor* InteractiveImages::Interactor(int i)
{
  return windows.Window(i)->GetInteractor();
}

void InteractiveImages::Show(int n)
{
  for (std::size_t m = 0; m < managers.size(); ++m)
  {
    // Each image is switched on or off in all three views before the chosen one renders, so n must
    // be a valid index.
    for (int i = 0; i < 3; ++i)
    {
      managers[m]->SetDisplayMode(i, static_cast<int>(m) == n);
    }
  }
  Manager(n).Render();
}

std::array<int, 2> InteractiveImages::DisplayOf(int i, int x, int y, int z, int n)
{
  const auto display = WorldToDisplay(View(i, n), VoxelCentre(kGeometry, x, y, z));
  return { static_cast<int>(std::lround(display[0])), static_cast<int>(std::lround(display[1])) };
}

void InteractiveImages::SetUpNavigation()
{
  std::vector<SlicerManager*> loaded;
  for (const auto& manager : managers)
  {
    if (manager)
    {
      loaded.push_back(manager.get());
    }
  }
  SetUpViewNavigation(loaded);
}

void InteractiveImages::Close(int n)
{
  // Later images move down by one: after Close(0), the former image 1 is image 0. Navigation and
  // display are not renewed here.
  managers.erase(managers.begin() + n);
}

float InteractiveImages::MaskAt(int x, int y, int z) const
{
  return mask->GetScalarComponentAsFloat(x, y, z, 0);
}

// The desktop's value is read before Set overwrites it. The setting belongs to the whole
// application, so the destructor has to put it back.
DoubleClickInterval::DoubleClickInterval(int milliseconds) : mDesktopInterval(QApplication::doubleClickInterval())
{
  Set(milliseconds);
}

DoubleClickInterval::~DoubleClickInterval()
{
  QApplication::setDoubleClickInterval(mDesktopInterval);
}

void DoubleClickInterval::Set(int milliseconds)
{
  QApplication::setDoubleClickInterval(milliseconds);
}

void DoubleClickInterval::PauseBeyondAShortInterval()
{
  // The sleep lasts 100 ms against an interval of 20 ms. The short interval stays in force
  // afterwards, until the next Set.
  constexpr int shortInterval = 20;
  Set(shortInterval);
  // A sleep lasts at least as long as asked, on a steady clock like the style's.
  std::this_thread::sleep_for(std::chrono::milliseconds(5 * shortInterval));
}

std::vector<float> MaskValues(vtkImageData* mask)
{
  // The mask must hold floats with one component per voxel. The values are copied, so they can be
  // compared after later edits.
  const auto* voxels = static_cast<const float*>(mask->GetScalarPointer());
  return std::vector<float>(voxels, voxels + mask->GetNumberOfPoints());
}

std::vector<std::array<int, 2>> RoundedLine(std::array<int, 2> a, std::array<int, 2> b)
{
  const int du = b[0] - a[0];
  const int dv = b[1] - a[1];
  // From (0, 0) to (3, 1) there are 3 steps and v is 0, 0.33, 0.67, 1, which gives (0, 0), (1, 0),
  // (2, 1), (3, 1). From (0, 0) to (2, 1), v is 0.5 at step 1 and the check fails.
  const int steps = std::max(std::abs(du), std::abs(dv));
  std::vector<std::array<int, 2>> points;
  for (int t = 0; t <= steps; ++t)
  {
    // When both ends are the same point there are no steps. The guard avoids 0 / 0, and the result
    // is that one point.
    const double share = steps == 0 ? 0.0 : static_cast<double>(t) / steps;
    const double u = a[0] + du * share;
    const double v = a[1] + dv * share;
    EXPECT_GT(std::abs(u - std::floor(u) - 0.5), 1e-9) << "halfway at step " << t;
    EXPECT_GT(std::abs(v - std::floor(v) - 0.5), 1e-9) << "halfway at step " << t;
    points.push_back({ static_cast<int>(std::lround(u)), static_cast<int>(std::lround(v)) });
  }
  return points;
}
} // namespace interaction_testing
