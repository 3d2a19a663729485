#pragma once

#include <map>
#include <string>

// A DICOM file's header elements as text, read with GDCM up to the pixel data
// (which are neither read nor decoded). The element table of the DICOM readers
// shows them; the screening program reads every file this way first, so that
// what would end GDCM on a header ends that program only.
namespace orvel
{
// The public elements before the pixel data, by tag "gggg|eeee" (lower-case
// hexadecimal): text values as GDCM's string filter spells them (padding to
// even length kept), in UTF-8 decoded by the file's Specific Character Set
// (see decodeDicomText), binary ones (OB, OF, OW, UN) in base64; sequences are
// left out. False when GDCM cannot read the header.
bool readDicomHeaderTexts(const std::string& fileName, std::map<std::string, std::string>& texts);
} // namespace orvel
