#pragma once

#include <functional>
#include <string>
#include <vector>

namespace launchers
{
// Starts a program with an argument vector and waits; what it wrote on its
// output streams is gathered. 0 when it exited with 0.
using GatheringRun =
  std::function<int(const std::string& program, const std::vector<std::string>& arguments, std::string& output)>;

// Converts the DICOM files of inputFolder to NIfTI with the converter (the
// shipped one when it is an existing file, otherwise dcm2niix from PATH): it
// writes into a private folder first (removed when the work ends), from which
// its NIfTI images and every file it wrote beside them (b-values, b-vectors,
// the JSON side-car) reach the output folder (created when missing) under
// names that follow each image's, and nothing there is replaced.
// Returns the NIfTI files it put there. Throws ApplicationFailure naming the
// converter, the folder or the converter's own reason.
std::vector<std::string> ConvertDicomToNifti(const std::string& converter, const std::string& inputFolder,
                                             const std::string& outputFolder, const GatheringRun& run);
} // namespace launchers
