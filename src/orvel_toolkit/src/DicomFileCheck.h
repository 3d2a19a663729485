#pragma once

#include <string>

// Which files are DICOM, and which DICOM files are too damaged to hand to GDCM.
//
// GDCM, as Debian builds it, keeps its internal assertions: a file meta group
// that is truncated or damaged, or an image header with an impossible number of
// samples per pixel, ends the whole process inside GDCM instead of failing the
// read. Every DICOM file the program reads (headers, series scans, pixels) is
// therefore checked here first, without GDCM for the meta group.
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
DicomFileShape inspectDicomFile(const std::string& fileName);

// inspectDicomFile(fileName) == DicomFileShape::Sound.
bool isDicomFileContent(const std::string& fileName);

// inspectDicomFile(fileName) == DicomFileShape::Damaged.
bool isDamagedDicomFile(const std::string& fileName);
} // namespace orvel
