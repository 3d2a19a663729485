#pragma once

#include <string>

// The text of a DICOM header element in UTF-8, decoded by the file's Specific
// Character Set (0008,0005): the ISO 8859 sets (ISO_IR 100 Latin-1, 101
// Latin-2, 109 Latin-3, 110 Latin-4, 144 Cyrillic, 127 Arabic, 126 Greek, 138
// Hebrew, 148 Latin-5, 203 Latin-9), ISO_IR 166 Thai, ISO_IR 13 Japanese
// katakana, ISO_IR 192 UTF-8, GB18030 and GBK, the same sets under their
// "ISO 2022 IR nnn" names, and the Japanese, Korean and Chinese code
// extensions (ISO 2022 IR 87, 159, 149, 58); no set or ISO_IR 6 is ASCII.
// The conversion itself is iconv's.
namespace orvel
{
// The value in UTF-8. What the declared set cannot decode (bytes outside it,
// a set of no known name) is taken as UTF-8 when it is valid UTF-8, else byte
// by byte as Latin-1, so that the result is always valid UTF-8 and no byte of
// the value is lost.
std::string decodeDicomText(const std::string& bytes, const std::string& specificCharacterSet);

// Whether the bytes are valid UTF-8 (no overlong forms, no surrogates).
bool isValidUtf8(const std::string& bytes);
} // namespace orvel
