#include "fFeaturePanel.h"

#include "StandInNote.h"

fFeaturePanel::fFeaturePanel(QWidget* parent)
  : QWidget(parent)
{
  addStandInNote(*this, QStringLiteral("Feature extraction"));
  // About the height of the full panel, which fixes the dock's height.
  setMinimumHeight(180);
}

fFeaturePanel::~fFeaturePanel() = default;
