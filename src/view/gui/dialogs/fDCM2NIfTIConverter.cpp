#include "fDCM2NIfTIConverter.h"

#include "StandInDialogForm.h"

fDCM2NIfTIConverter::fDCM2NIfTIConverter()
{
  buildStandInDialogForm(*this, QStringLiteral("DICOM to NIfTI"));
}

fDCM2NIfTIConverter::~fDCM2NIfTIConverter() = default;
