#pragma once

#include <QString>
#include <string>

// Process-wide values fixed before main runs and never changed afterwards:
// the per-user folders, the version, the daily log and the marker files.
// Defined once (TevraGlobals.cpp); every file that includes this header sees
// the same values.

// The program version; also the name of the versioned settings folder.
extern const std::string tevraVersion;
// Folder of the running executable, normalised, ending in "/".
extern const std::string exePath;
// HOME + "/.Tevra/".
extern const std::string settingsFolder;
// settingsFolder + version + "/": daily logs, markers, per-run temporary folders.
extern const std::string versionFolder;
// versionFolder + the local date at start-up ("2026-12-16") + ".log".
extern const std::string dailyLogFile;
// While absent, the about page is shown at start.
extern const std::string tutorialMarker;
// While absent, closing the main window asks for confirmation.
extern const std::string closeMarker;
// Filter of the image file dialogs.
extern const QString imageFileFilter;
// Filters of the picker that loads images: the images and the DICOMDIR of a
// DICOM set, then every file (DICOM files without extension among them).
extern const QString imageLoadingFilter;
// Extension of the images the geodesic-training segmentation writes and reads.
extern const std::string defaultImageExtension;
