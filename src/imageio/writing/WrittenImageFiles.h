#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace imageio_detail
{
// The fields of a NIfTI header that say what its transforms and its voxels
// mean. ITK's writer sets them its own way (both transform codes 1, no
// intent, no description); a result derived from a file takes them over from
// that file.
struct NiftiHeaderCodes
{
  // Which of the two groups below are set; the other keeps ITK's values.
  bool hasTransformCodes = false;
  bool hasIntent = false;
  int qformCode = 0;
  int sformCode = 0;
  int intentCode = 0;
  double intentParameters[3] = {};
  std::string intentName; // up to 16 characters
  // The header's description ("descrip"): what the file holds, in words. ITK
  // writes it empty; an image's file note (ITK's "ITK_FileNotes") is written
  // here. Up to 79 characters, the rest cut.
  bool hasDescription = false;
  std::string description;
};

// Sets the codes in the NIfTI-1 or NIfTI-2 header at the start of a written
// file, in the file's byte order; a gzip-compressed file is copied through
// zlib into a file beside it that then replaces it. Empty when done,
// otherwise what went wrong (no NIfTI header, a failed read or write).
std::string SetNiftiHeaderCodes(const std::string& headerFile, const NiftiHeaderCodes& codes);

// Runs write(path) with a path whose bytes stay in memory instead of reaching
// a disk (a pipe that a thread drains), then writes them whole to the file
// (orvel::writeWholeFile). For a library whose own file stream ends the
// process when a write fails part-way (GDCM's, on a full disk): the failure
// is then this write's, with its reason. Empty when the file was written;
// otherwise why not ("the write did not complete (the disk is full)."). What
// write() throws is passed on.
std::string WriteThroughMemory(const std::string& file, const std::function<void(const std::string& path)>& write);

// The files of one image write, made in a private folder beside the target
// (same file system, so a rename moves them) under the target's own name, so
// the formats that write a second data file name it after the target too.
// They replace the target only when they were written whole; the folder and
// whatever is left in it go when the object does. The folder is named with
// the writing process (orvel::stagingNameStart), and making one first removes
// the folders of writes into that folder that were killed
// (orvel::removeStaleStaging).
class StagedImageFiles
{
public:
  explicit StagedImageFiles(const std::string& targetFile);
  ~StagedImageFiles();
  StagedImageFiles(const StagedImageFiles&) = delete;
  StagedImageFiles& operator=(const StagedImageFiles&) = delete;

  // False when the private folder could not be made.
  bool IsReady() const { return !m_folder.empty(); }

  // Where the writer writes: the private folder and the target's name.
  std::string StagedFileName() const;

  // Empty when the written files are whole; otherwise what is wrong. A
  // one-file NIfTI image must hold all the data its header declares (and a
  // compressed one decompress to its end); the uncompressed formats must hold
  // at least voxelBytes bytes.
  std::string Problem(std::uint64_t voxelBytes) const;

  // Renames every written file into the target's folder, the file named as
  // the target last, so a header never points at data that is not there yet.
  bool MoveIntoPlace();

  // The name the writer is to write under. When header codes are to be set in
  // a ".nii.gz" target, its uncompressed form (the staged name without ".gz"):
  // the codes then go into the file in place and SetHeaderCodes compresses it
  // once, instead of decompressing and compressing the writer's file again.
  std::string WriterFileName(bool settingCodes) const;

  // Sets the codes in the written header (the ".hdr" of a pair), and
  // compresses a file written under WriterFileName(true) to the staged name
  // at the zlib level given (1 fastest to 9 smallest; -1 zlib's default, 6);
  // empty when done or when the target is no NIfTI file, otherwise what went
  // wrong.
  std::string SetHeaderCodes(const NiftiHeaderCodes& codes, int compressionLevel = -1) const;

  // Compresses a file written under WriterFileName(true) to the staged name
  // at the zlib level given (nothing to do when the target is not
  // compressed); empty when done, otherwise what went wrong.
  std::string CompressWritten(int compressionLevel) const;

private:
  std::string m_targetFolder;
  std::string m_targetName;
  std::string m_folder;
};
} // namespace imageio_detail
