#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The in-process look at one file behind the DICOM screening (see
// DicomFileCheck.h). It hands the file to GDCM, which may end the process on a
// damaged file, so only the screening program calls it.
namespace orvel
{
enum class DicomFileShape
{
  NotDicom, // not DICOM at all (or a folder, or a file that does not open)
  Sound,    // DICOM that GDCM can be given
  Damaged,  // presents itself as DICOM but must not be given to GDCM
  // Presents itself as DICOM, but the screening program did not finish
  // reading it within its time bound: not known to be damaged, not given to
  // GDCM, and screened again the next time it is asked for.
  Unfinished
};

// What a DICOM file's header says about the place and size of its pixels, as
// text where the header holds text (empty when the element is absent). The
// screening program reports it for every file whose header it could read,
// sound or not, so that the caller knows the series of a refused file and the
// work its pixel data declare.
struct DicomHeaderFacts
{
  std::string seriesUID;           // (0020,000E)
  std::string position;            // Image Position (Patient) (0020,0032), as written
  std::string orientation;         // Image Orientation (Patient) (0020,0037), as written
  std::string instanceNumber;      // (0020,0013)
  std::string transferSyntax;      // the data set's transfer syntax UID
  std::uint64_t rows = 0;          // (0028,0010)
  std::uint64_t columns = 0;       // (0028,0011)
  std::uint64_t frames = 1;        // Number of Frames (0028,0008), 1 when absent
  std::uint64_t samples = 1;       // Samples per Pixel (0028,0002)
  std::uint64_t bitsAllocated = 0; // (0028,0100)

  // The bytes of the decoded pixel data the header declares.
  std::uint64_t DecodedBytes() const;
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
// more bits stored than allocated, a high bit not below the bits stored, a
// Rescale Intercept without a Rescale Slope or a Rescale Slope of 0 (GDCM
// asserts on both), or a file too short for the uncompressed pixel data the
// header announces.
//
// reason, when given, receives why a damaged file is damaged, in words for a
// user ("its Bits Stored (0028,0101) ..."); facts what its header says, when
// GDCM could read the header (facts->seriesUID and the rest stay empty
// otherwise).
DicomFileShape inspectDicomFileInThisProcess(const std::string& fileName, std::string* reason = nullptr,
                                             DicomHeaderFacts* facts = nullptr);

// Whether the pixel data the header declares can be in the file at all, before
// any decoder is given it (a decoder allocates what the header declares: a
// 10 kB file declaring 2,600 frames of 1024 x 256 pixels makes GDCM allocate
// 1.3 GB). Uncompressed pixel data are checked by
// inspectDicomFileInThisProcess. Compressed ones: every frame needs a fragment
// of its own; the declared pixels may not exceed what the transfer syntax can
// pack into the bytes present (at most 128:1 for RLE, 64:1 for lossless and
// 1024:1 for lossy JPEG, one row per bit for JPEG-LS, 1032:1 for a deflated
// data set); every JPEG 2000 code stream must hold exactly the declared rows
// and columns (GDCM's decoder writes what the stream holds into a buffer of
// the declared size); every frame's JPEG, JPEG-LS or JPEG 2000 code stream must
// end with its end-of-image marker (a frame cut short decodes to guessed
// values); a deflated data set is inflated here, without being kept, and may
// hold neither fewer bytes than the declared pixel data nor more than those
// and room for its other elements. Reads the file's data set with GDCM (no
// pixel decoding).
// Empty when the pixel data fit, else why not, in words for a user.
std::string dicomPixelDataFitProblem(const std::string& fileName, const DicomHeaderFacts& facts);

// A field of a request to or an answer of the screening program: a
// backslash, a tab and a line break are written as a backslash followed by
// a backslash, 't' or 'n', so a path of any bytes stays within its field and
// its line.
std::string escapedField(const std::string& text);
std::string unescapedField(const std::string& text);

// The facts as the tab-separated fields of the screening program's "header"
// answer, and back; false when a field is missing or no number.
std::string dicomHeaderFactsFields(const DicomHeaderFacts& facts);
bool parseDicomHeaderFactsFields(const std::vector<std::string>& fields, DicomHeaderFacts& facts);
} // namespace orvel
