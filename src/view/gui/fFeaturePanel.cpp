#include "fFeaturePanel.h"

#include "StandInNote.h"

#include <QLayout>
#include <QSpacerItem>

fFeaturePanel::fFeaturePanel(QWidget* parent)
  : QWidget(parent)
{
  addStandInNote(*this, QStringLiteral("Feature extraction"));
  // The full panel's form is about this tall; its preferred height fixes the
  // dock's height.
  layout()->addItem(new QSpacerItem(0, 160, QSizePolicy::Minimum, QSizePolicy::Fixed));
}

fFeaturePanel::~fFeaturePanel() = default;
