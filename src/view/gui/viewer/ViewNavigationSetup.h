#pragma once

#include <vector>

class SlicerManager;

// Installs fresh navigation styles on the three views after an image was
// loaded or closed (while images remain): one new InteractorStyleNavigator
// per view (automatic camera clipping range on); for every loaded image, in
// the order of the images table, each view i gets style i with a new view
// command, the image's views copy the camera of its view 0 and each view's
// cursor goes to its centre. The interactors keep the styles; the previous
// styles and their commands go away with them.
void SetUpViewNavigation(const std::vector<SlicerManager*>& managersInTableOrder);
