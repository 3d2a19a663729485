#pragma once

#include "DTIProcessingManager.h"
#include "DicomSeriesFiles.h"

#include <itkImage.h>

#include <QString>

#include <string>
#include <vector>

// Images that the program reads for analysis without showing them: a 4-D
// perfusion series or diffusion images from NIfTI, every series of a DICOM
// folder as 3-D float images, and the scalar maps of a DICOM diffusion
// series. The owner sets the names and codes, reads through one of the two
// read operations and keeps the object as long as it needs the images. The
// modality codes PERFUSION and DTI change what is read.
class SimpleImageManager
{
public:
  using ImageType = itk::Image<float, 3>;
  using Image4DType = itk::Image<float, 4>;

  std::string m_FileName;
  std::string m_FilePath;
  std::string m_BaseName;
  int m_ImageType = 0;
  int m_Modality = 0;
  // The last read error; a non-empty text means a failed read.
  std::string m_ErrorMessage;
  orvel::DTIProcessingManager m_DTIProcessor;
  std::vector<ImageType::Pointer> m_Images;
  Image4DType::Pointer m_PerfusionImage;

  SimpleImageManager() = default;
  ~SimpleImageManager() = default;

  // Keeps the full path, the file name with its extension and the file name
  // without its last extension ("a.nii.gz" gives "a.nii").
  // Kept for programs outside Tevra that link this library.
  void SetFilePath(std::string path);

  // False when no image IO can read the file. PERFUSION replaces the
  // perfusion series, DTI appends a 3-D image; other modalities read nothing.
  // Kept for programs outside Tevra that link this library.
  bool ReadGivenNonViewingNiftiImage(std::string fileName, int modality);
  // False (with "Unable to read given file.") when the folder tree holds no
  // readable "*.dcm" file. DTI converts the folder's diffusion series into its
  // scalar maps; other modalities read every series of the folder (files of
  // one series that differ in series date or acquisition number are read
  // apart). Failures of single series are kept in m_ErrorMessage.
  // Kept for programs outside Tevra that link this library.
  bool ReadGivenNonViewingDicomImage(std::string folder, int modality);
  // The first "*.dcm" file (any letter case) of the folder tree, else its
  // first file that holds DICOM whatever its name; empty when there is none.
  // Kept for programs outside Tevra that link this library.
  std::string GetFileNameInADicomDirectory(QString folder);

private:
  // Kept for programs outside Tevra that link this library.
  void readDicomSeriesByPixelType(const std::string& folder, const DicomFolderListing& listing,
                                  const std::string& componentType, int modality);
  template <class TPixel>
  void readDicomSeries(const std::string& folder, const DicomFolderListing& listing, int modality);
};
