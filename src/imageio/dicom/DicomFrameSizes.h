#pragma once

#include <string>

// Whether the JPEG frames of a DICOM file hold the rows and columns its
// header declares. A JPEG (baseline, extended or lossless) or JPEG-LS code
// stream carries its own size in its frame header; GDCM decodes such a
// stream whatever the header's Rows and Columns say and keeps as many bytes
// as they ask for, so a file whose Rows say 7 while its stream holds 256
// rows would be shown as a strip of its image without a word. (JPEG 2000
// streams of another size are refused by the screening itself, see
// orvel::dicomPixelDataFitProblem: its decoder writes past the buffer.)
//
// Give it only files the DICOM screening found sound. Empty when every frame
// that starts a code stream agrees, or the file holds no such frames; else
// what is wrong, naming the file, the frame and both sizes.
std::string DicomFrameSizeProblem(const std::string& fileName);
