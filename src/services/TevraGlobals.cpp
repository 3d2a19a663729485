/*
 * Defines the process-wide constants, which are set from top to bottom during static
 * initialisation. The order between source files is not fixed by the language, so static objects
 * elsewhere must not read these values while they are being initialised.
 */
#include "TevraGlobals.h"

#include "Clock.h"
#include "Paths.h"
#include "ProgramVersion.h"
#include "Text.h"

// Built in this order: each value uses the ones before it.
const std::string tevraVersion = orvel::programVersion;
const std::string exePath = orvel::getExecutablePath();
const std::string settingsFolder = orvel::getUserHomeDirectory() + "/." + "Tevra" + "/";
const std::string versionFolder = settingsFolder + tevraVersion + "/";
// The date is read once, so a run that passes midnight keeps its log name.
const std::string dailyLogFile = versionFolder + orvel::replaceString(orvel::getCurrentLocalDate(), ":", "-") + ".log";
const std::string tutorialMarker = versionFolder + "tutorial.txt";
const std::string closeMarker = versionFolder + "close.txt";
const QString imageFileFilter = QStringLiteral("Images (*.nii.gz *.nii *.dcm)");
const QString imageLoadingFilter =
  QStringLiteral("Images and DICOM sets (*.nii.gz *.nii *.dcm DICOMDIR);;All Files, DICOM without extension too (*)");
const std::string defaultImageExtension = ".nii.gz";
