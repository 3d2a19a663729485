#pragma once

#include <QtGlobal>

#include <memory>
#include <string>
#include <vector>

class SlicerManager;

// What the image opener needs of the window that shows the images: the
// images it shows, a manager for a new image (sharing the window's points,
// drawing and scratch folder), the hand-over of a read image, the progress
// display and the registration dialog.
class ImageOpeningHost
{
public:
  virtual ~ImageOpeningHost() = default;

  // The images shown, in load order (the first one sets the grid).
  virtual std::vector<const SlicerManager*> ShownImages() const = 0;
  virtual std::unique_ptr<SlicerManager> NewImageManager() = 0;
  // Shows a read image under an identifier made from the name, with the
  // display preset its file's name asks for (-1 for none).
  virtual void ShowReadImage(std::unique_ptr<SlicerManager> manager, const std::string& identifierName,
                             int preset) = 0;
  // Lets the image slider pick one of a series' volumes.
  virtual void ShowVolumeSlider(int volumes) = 0;
  virtual void ShowOpeningProgress(qint64 done, const std::string& message, qint64 total) = 0;
  // Opens the registration dialog after the box that said an image is not on
  // the first image's grid.
  virtual void OfferRegistration() = 0;
};
