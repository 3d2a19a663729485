#include "fDrawingPanel.h"

#include "StandInNote.h"

fDrawingPanel::fDrawingPanel(QWidget* parent)
  : QWidget(parent)
{
  addStandInNote(*this, QStringLiteral("The drawing panel"));
}

fDrawingPanel::~fDrawingPanel() = default;
