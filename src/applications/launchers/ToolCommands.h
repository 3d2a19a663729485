#pragma once

#include <string>
#include <vector>

class Registry;

// The argument vectors, file names and record lines of the tool programs
// that the main window starts. Each element of an argument vector is one
// argument of the program, passed unchanged (no command interpreter).
namespace launchers
{
// ---- Registration ("Preprocessing" tool) ----------------------------------
// (The program's arguments and the record's line are written from the
// registration's own parameters, in RegistrationRun.h.)
// The run record beside the first matrix: its folder + base name + ".txt".
std::string registrationRecordFile(const std::string& firstMatrixFile);
// Whether a matrix file name is one the registration dialog gives when the
// user asked for no matrix ("_reg_to_remove_" in the file's own name; a
// folder's name does not count).
bool isTemporaryMatrixName(const std::string& matrixFile);

// ---- Bias correction ("Preprocessing" tool) --------------------------------
// (The program's arguments are written from the correction's own parameters,
// in BiasCorrectionRun.h.)
// A number as the C library's "%g" writes it (six significant digits).
std::string shortNumber(double value);

// ---- Deep-learning segmentation ("DeepMedic" tool) -------------------------
// The "-i" value: for a model folder whose name contains "modalityagnostic"
// (any case) the first given path of T1, T1Gd, T2, FLAIR; otherwise the four
// paths in that order joined by "," (an absent one leaves its place empty).
std::string deepMedicInputList(const std::string& modelFolder, const std::string& t1, const std::string& t1ce,
                               const std::string& t2, const std::string& flair);
std::vector<std::string> deepMedicArguments(const std::string& modelFolder, const std::string& outputFolder,
                                            const std::string& inputList, const std::string& maskFile);
// Where the tool writes its segmentation inside the output folder.
std::string deepMedicSegmentationFile(const std::string& outputFolder);

// ---- Diffusion measures registered by the "rundle" tool --------------------
std::vector<std::string> rundleTransformArguments(const std::string& fixedImage, const std::string& movingImage,
                                                  const std::string& transformFile);
std::vector<std::string> rundleResampleArguments(const std::string& fixedImage, const std::string& transformFile,
                                                 const std::string& movingImage, const std::string& outputImage);

// ---- Names ------------------------------------------------------------------
// A name taken from an outside file made safe as one folder entry: without
// "/" and never "." or ".." or empty (fallback then), so that a folder made
// from it stays inside its parent.
std::string folderEntryName(const std::string& name, const std::string& fallback);

// ---- Segmentation viewer workspace -----------------------------------------
// Fills the workspace registry: the save location and version, one image
// layer per image file (the first one the main layer, the others overlays),
// then the segmentation layer of the mask file.
void fillSegvueWorkspace(Registry& workspace, const std::string& saveLocation,
                         const std::vector<std::string>& imageFiles, const std::string& maskFile);
} // namespace launchers
