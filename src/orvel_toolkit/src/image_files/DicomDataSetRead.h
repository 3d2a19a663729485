#pragma once

#include <string>

namespace gdcm
{
class Reader;
}

// Reading a DICOM file's data set before its pixel data with GDCM, the way
// every header reader of the program does it.
namespace orvel
{
// Reads the data set of the file the reader is given (its file name set) up
// to the pixel data, which are skipped. A deflated data set (transfer syntax
// 1.2.840.10008.1.2.1.99) is read whole: GDCM cannot stop inside the
// compressed stream and fails the shorter read on files that deflate well,
// although the whole read succeeds. False when GDCM cannot read it.
bool readDicomDataSetBeforePixels(gdcm::Reader& reader, const std::string& fileName);

// Whether the file's meta group declares the deflated transfer syntax; false
// for a file without a readable meta group.
bool isDeflatedDicomFile(const std::string& fileName);
} // namespace orvel
