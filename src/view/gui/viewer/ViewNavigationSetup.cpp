/*
 * Shares one set of three new navigation styles among all loaded images, then aligns cameras and
 * cursors image by image. Null managers are skipped, and an empty list changes nothing.
 */
#include "ViewNavigationSetup.h"

#include "InteractorStyleNavigator.h"
#include "SlicerManager.h"

#include <vtkNew.h>

#include <algorithm>
#include <array>

void SetUpViewNavigation(const std::vector<SlicerManager*>& managersInTableOrder)
{
  if (managersInTableOrder.empty())
  {
    return;
  }
  std::array<vtkNew<InteractorStyleNavigator>, 3> styles;
  for (auto& style : styles)
  {
    style->AutoAdjustCameraClippingRangeOn();
  }
  for (SlicerManager* manager : managersInTableOrder)
  {
    if (!manager)
    {
      continue;
    }
    // An image with fewer than three slicers gets only that many styles; any slicer beyond the
    // third is left alone.
    const int views = std::min(manager->GetNumberOfSlicers(), static_cast<int>(styles.size()));
    for (int i = 0; i < views; ++i)
    {
      manager->SetInteractorStyleNavigator(i, styles[static_cast<std::size_t>(i)]);
    }
    if (views > 0)
    {
      manager->CopyCameraFromSlicer(manager->GetSlicer(0));
    }
    for (int i = 0; i < views; ++i)
    {
      manager->GetSlicer(i)->SetInitPosition();
    }
  }
}
