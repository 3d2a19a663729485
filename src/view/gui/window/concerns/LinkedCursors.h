#pragma once

#include "OwnedPointerList.h"

#include <string>

class Slicer;
class SlicerManager;

// The one cursor of the shown images and the links between them: a position
// set in one view goes to every view of every image, linked images follow
// each other's slices, and every image follows the camera of a reference
// view. Works on the window's list of images, in load order.
class LinkedCursors
{
public:
  explicit LinkedCursors(const OwnedPointerList<SlicerManager>& images) : m_images(images) {}

  // Gives every view of every image the cursor position of the view of the
  // image (an index into the list); out-of-range numbers do nothing.
  void SpreadPosition(int view, int image);
  // Moves the cursor of the image's axial view to the point: mode 0 a
  // physical point, 1 a voxel index of the view's input (other modes only
  // spread the position). Then every view gets it.
  void MoveCursor(int image, double x, double y, double z, int mode);
  void AddLink(const std::string& image1, const std::string& image2);
  void RemoveLink(const std::string& image1, const std::string& image2);
  // Sets the cursor of the identified image's view and moves its views there.
  void MoveLinkedImage(const std::string& id, int view, double x, double y, double z);
  // Every image follows, linked or not, the reference view's own image too.
  void FollowCamera(Slicer* reference);

private:
  const OwnedPointerList<SlicerManager>& m_images;
};
