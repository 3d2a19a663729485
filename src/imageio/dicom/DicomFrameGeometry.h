#pragma once

#include <array>
#include <string>
#include <vector>

// Where the frames of one multi-frame (enhanced) DICOM file lie, as its
// functional groups say: for each frame the Image Position (Patient) of its
// Plane Position Sequence, its Image Orientation (Patient) (Plane Orientation
// Sequence) and its Pixel Spacing (Pixel Measures Sequence), each taken from
// the frame's item of the Per-frame Functional Groups Sequence or else from
// the Shared Functional Groups Sequence, else from the top level of the data
// set. GDCM places such a file by its first frame alone and falls back to
// 1 mm wherever it finds no spacing it understands, so the reader places the
// frames itself from these values.
struct DicomFrameGeometry
{
  // Whether the file holds several frames and functional groups for them:
  // only then do the other members tell anything.
  bool multiFrame = false;
  // Why the frames cannot be placed (a frame without position, orientation or
  // pixel spacing, a value that is no number, frames of different pixel
  // spacing, fewer per-frame items than frames), in words for a user naming
  // the file, the frame and the value; empty when every frame is placed.
  std::string problem;
  // One per frame, in the order the frames are stored.
  std::vector<std::array<double, 3>> positions;
  std::vector<std::array<double, 6>> orientations;
  // Pixel Spacing as written: mm between rows, then between columns.
  std::array<double, 2> pixelSpacing{};
  // Each frame's Rescale Slope and Intercept (its Pixel Value Transformation
  // Sequence (0028,9145), per frame or shared, else the top level; 1 and 0
  // where none is given), in the order the frames are stored. PET and some
  // MR files give every frame its own.
  std::vector<std::array<double, 2>> rescales;
};

// Reads the functional groups of a file the DICOM screening found sound (GDCM
// reads the header in this process; the pixel data are not read).
DicomFrameGeometry ReadDicomFrameGeometry(const std::string& file);
