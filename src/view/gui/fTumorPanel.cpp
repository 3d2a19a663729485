/*
 * Keeps pointers to the current seed and tissue point lists and announces the tissue type by
 * signal; the other slots do nothing.
 */
#include "fTumorPanel.h"

#include "StandInNote.h"

fTumorPanel::fTumorPanel(QWidget* parent)
  : QWidget(parent)
{
  addStandInNote(*this, QStringLiteral("The seed and tissue point panel"));
}

fTumorPanel::~fTumorPanel() = default;

void fTumorPanel::SetCurrentSPoints(Landmarks* points)
{
  // Replaces the pointer only; the list bound before is not deleted.
  mCurrentSPoints = points;
}

void fTumorPanel::SetCurrentTPoints(Landmarks* points)
{
  mCurrentTPoints = points;
}

void fTumorPanel::SetCurrentSelectedTissueType()
{
  // With the initial tissue type this emits (2, 1, 0): tissue points, type 1, column 0.
  emit SetActiveLandmarksTypeSignal(2, mTissueType, 0);
}

// The tables these slots fill are not built yet.
void fTumorPanel::tabSelected()
{
}

void fTumorPanel::HighlightCurrentSelctedPoints(double, double, double, double, double, double, double)
{
}

void fTumorPanel::sAddPoint()
{
}

void fTumorPanel::sAddPoint(int, bool)
{
}

void fTumorPanel::tAddPoint(int)
{
}

void fTumorPanel::sTableFocused(bool)
{
}

void fTumorPanel::tTableFocused(bool)
{
}
