/*
 * Keeps cursor positions, links and cameras in step across one shared list of images. No state is
 * held here: each call looks into the list afresh, by load-order index for the cursor and by mId
 * for links. Positions reach the views as physical points. AddLink only records a link on the
 * images; MoveLinkedImage does the moving, one image per call.
 */
#include "LinkedCursors.h"

#include "SlicerManager.h"

#include <vtkImageData.h>

void LinkedCursors::SpreadPosition(int view, int image)
{
  if (view < 0 || view > 2 || image < 0 || image >= static_cast<int>(m_images.size()))
  {
    return;
  }
  const double* current = m_images[static_cast<std::size_t>(image)]->GetSlicer(view)->GetCurrentPosition();
  // Copied first, because the loop also sets the view that the pointer was obtained from.
  const double position[3] = { current[0], current[1], current[2] };
  for (SlicerManager* manager : m_images)
  {
    for (int v = 0; v < 3; ++v)
    {
      manager->GetSlicer(v)->SetCurrentPosition(position[0], position[1], position[2]);
    }
  }
}

void LinkedCursors::MoveCursor(int image, double x, double y, double z, int mode)
{
  if (image < 0 || image >= static_cast<int>(m_images.size()))
  {
    return;
  }
  SlicerManager* manager = m_images[static_cast<std::size_t>(image)];
  if (mode == 0 || mode == 1)
  {
    double point[3] = { x, y, z };
    if (mode == 1)
    {
      vtkImageData* input = manager->GetSlicer(0)->GetInput();
      if (!input)
      {
        return;
      }
      for (int k = 0; k < 3; ++k)
      {
        // Index 10 with spacing 0.5 and origin -20 gives -15.
        point[k] = point[k] * input->GetSpacing()[k] + input->GetOrigin()[k];
      }
    }
    // The position must be set before the calls below, which work from view 0.
    manager->GetSlicer(0)->SetCurrentPosition(point[0], point[1], point[2]);
    manager->EmitCurrentPickedImageChanged();
    manager->EmitCursorPositionInfo(0);
    manager->MoveViewsToSlicerPosition(0);
    manager->EmitLinkedPosition(0);
  }
}

void LinkedCursors::AddLink(const std::string& image1, const std::string& image2)
{
  for (SlicerManager* manager : m_images)
  {
    if (manager->mId == image1)
    {
      manager->AddLink(image2);
    }
    // Not an else: each end stores the other's id, so the link works both ways.
    if (manager->mId == image2)
    {
      manager->AddLink(image1);
    }
  }
}

void LinkedCursors::RemoveLink(const std::string& image1, const std::string& image2)
{
  for (SlicerManager* manager : m_images)
  {
    if (manager->mId == image1)
    {
      manager->RemoveLink(image2);
    }
    if (manager->mId == image2)
    {
      manager->RemoveLink(image1);
    }
  }
}

void LinkedCursors::MoveLinkedImage(const std::string& id, int view, double x, double y, double z)
{
  if (view < 0 || view > 2)
  {
    return;
  }
  for (SlicerManager* manager : m_images)
  {
    if (manager->mId == id)
    {
      manager->GetSlicer(view)->SetCurrentPosition(x, y, z);
      manager->MoveViewsToSlicerPosition(view);
      // Only the first image with this id moves; an unknown id changes nothing.
      return;
    }
  }
}

void LinkedCursors::FollowCamera(Slicer* reference)
{
  for (SlicerManager* manager : m_images)
  {
    manager->CopyCameraFromSlicer(reference);
  }
}
