#include "fFeaturePanel.h"

#include "StandInNote.h"

fFeaturePanel::fFeaturePanel(QWidget* parent)
  : QWidget(parent)
{
  addStandInNote(*this, QStringLiteral("Feature extraction"));
}

fFeaturePanel::~fFeaturePanel() = default;
