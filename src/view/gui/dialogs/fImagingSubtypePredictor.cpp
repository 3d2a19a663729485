#include "fImagingSubtypePredictor.h"

#include "StandInDialogForm.h"

fImagingSubtypePredictor::fImagingSubtypePredictor()
{
  buildStandInDialogForm(*this, QStringLiteral("Glioblastoma Infiltration Index"));
}

fImagingSubtypePredictor::~fImagingSubtypePredictor() = default;
