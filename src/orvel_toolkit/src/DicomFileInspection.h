#pragma once

#include <string>

// The in-process look at one file behind the DICOM screening (see
// DicomFileCheck.h). It hands the file to GDCM, which may end the process on a
// damaged file, so only the screening program calls it.
namespace orvel
{
enum class DicomFileShape
{
  NotDicom, // not DICOM at all (or a folder, or a file that does not open)
  Sound,    // DICOM that GDCM can be given
  Damaged   // presents itself as DICOM but must not be given to GDCM
};

// What the file is. DICOM means: GDCM recognises it, and it either carries the
// DICOM preamble or, as a bare data set, holds the SOP class, modality, study
// or series UID element (GDCM alone also takes some other binary formats, MRC
// volumes for one, for bare data sets).
//
// A DICOM file is damaged when its file meta group is truncated or broken, no
// complete data element follows it, its little-endian data set has tags out of
// ascending order, unknown VRs or lengths beyond the end of the file, GDCM
// cannot parse it up to the pixel data, or its image header is impossible:
// samples per pixel other than 1, 3 or 4, pixel data without bits allocated,
// more bits stored than allocated, a high bit not below the bits stored, or a
// file too short for the uncompressed pixel data the header announces.
DicomFileShape inspectDicomFileInThisProcess(const std::string& fileName);

// A field of a request to or an answer of the screening program: a
// backslash, a tab and a line break are written as a backslash followed by
// a backslash, 't' or 'n', so a path of any bytes stays within its field and
// its line.
std::string escapedField(const std::string& text);
std::string unescapedField(const std::string& text);
} // namespace orvel
