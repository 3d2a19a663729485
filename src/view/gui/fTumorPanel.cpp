#include "fTumorPanel.h"

#include "StandInNote.h"

fTumorPanel::fTumorPanel(QWidget* parent)
  : QWidget(parent)
{
  addStandInNote(*this, QStringLiteral("The seed and tissue point panel"));
}

fTumorPanel::~fTumorPanel() = default;

void fTumorPanel::sTableFocused(bool)
{
}

void fTumorPanel::tTableFocused(bool)
{
}
