#pragma once

#include "ImageModality.h"
#include "Logging.h"

#include <itkImage.h>
#include <itkIndex.h>
#include <itkVariableLengthVector.h>
#include <itkVariableSizeMatrix.h>
#include <vtkDoubleArray.h>
#include <vtkSmartPointer.h>
#include <vtkTable.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

// Population principal component analysis of dynamic susceptibility contrast
// perfusion curves. Every subject folder of an input folder holds a perfusion
// series (4-D, time on the fourth axis) and a label image on the grid of the
// series' first three axes; the region of a subject is its label-1 voxels.
// The curves of all regions are either used to train a new PCA, whose
// parameters go to an output folder, or projected with the parameters of an
// earlier training. Both write, per subject and component, an image whose
// region voxels carry the component score scaled to 0..255 within the subject.
//
// Use: SortValidSubjectsFromGivenDirectory, HasValidSubjects, LoadData (2 when
// done), SetNumberOfPCs or SetVarianceThreshold, then TrainNewPerfusionModel
// or ApplyExistingPCAModel. One object serves one run.
//
// Parameter files (plain text, "," between values, six decimals, C notation):
// "PCA_PERF.csv" the T x T transformation (column k = component k),
// "Mean_PERF.csv" the mean curve on one line, "PCCumulativeVariance.csv" the
// cumulative explained variance (0..1) one value per line, and on request
// "PCA_Data.csv" the unscaled scores of every region voxel.
class PerfusionPCA
{
public:
  using LabelImageType = itk::Image<float, 3>;
  using SeriesType = itk::Image<float, 4>;
  using IndexList = std::vector<itk::Index<3>>;
  using Subject = std::map<TEVRA::ImageModalityType, std::string>;
  // Per subject (0-based position in the subject list): the region indices and
  // one row per index, holding a curve or component scores.
  using PerfusionMapType = std::map<int, std::pair<IndexList, itk::VariableSizeMatrix<double>>>;

  orvel::Logging m_Logger;
  unsigned int m_NumberOfTimePoints = 0;
  PerfusionMapType m_PerfusionData;
  float m_VarianceThreshold = 0;
  int m_NumberOfPCs = 0;
  bool m_UseVarianceThreshold = false;
  bool m_UseFixedNumberOfPCs = false;
  bool m_WriteWholePopulationData = false;
  std::vector<Subject> m_ValidSubjects;
  // Sub-folders the scan left out, with what they lack ("no label image").
  std::vector<std::pair<std::string, std::string>> m_LeftOutSubjects;
  // Why the last LoadData, TrainNewPerfusionModel or ApplyExistingPCAModel
  // failed; empty after success.
  std::string m_ErrorMessage;

  PerfusionPCA();
  PerfusionPCA(const PerfusionPCA&) = delete;
  PerfusionPCA& operator=(const PerfusionPCA&) = delete;

  // A fixed count wins over a variance threshold.
  void SetNumberOfPCs(int count);
  // Percent: 90 keeps the components up to the first whose cumulative
  // explained variance exceeds 0.9.
  void SetVarianceThreshold(float percent);
  // Training then also writes "PCA_Data.csv".
  // Kept for programs outside Tevra that link this library.
  void RequestPerfusionDataWholePopulation(bool write);

  // Appends the subjects of the folder's sub-folders (ascending byte order of
  // their names) that hold both an image whose path contains "label" or
  // "segmentation" and one whose path contains "perf" (letter case ignored),
  // with the extension ".nii", ".nii.gz" or ".hdr" as written. The last
  // matching entry of each kind wins; a label entry is never a series. The
  // other sub-folders go to m_LeftOutSubjects.
  void SortValidSubjectsFromGivenDirectory(std::string folder);
  bool HasValidSubjects() const;

  // Reads every subject's label image and series and keeps its region curves.
  // 2 when every subject is loaded (also with none). 1 when a label image's
  // size differs from its series' first three axes (error gets the label
  // image's path) or the series do not all have the same number of time
  // points (error gets the path of the first series whose count differs from
  // the one most subjects share; the current series' path when no count is
  // the most common); m_ErrorMessage names the subjects, files and counts,
  // and loading stops (subjects loaded before stay). 0 when an image cannot
  // be read: error names the file.
  int LoadData(std::string& error);

  // The label-1 voxels of the label image (x fastest, then y, then z) appended
  // to indices, and their curves: one row per index, one column per time
  // point, the series' values widened to double. Reads no member, so other
  // analyses use it too. Throws std::invalid_argument for a null image or a
  // label image whose size differs from the series' first three axes.
  static itk::VariableSizeMatrix<double> LoadRegionPerfusionCurves(const LabelImageType::Pointer& label,
                                                                   const SeriesType::Pointer& series,
                                                                   IndexList& indices);

  // Trains on all loaded curves, writes the parameter files and the
  // component images into the output folder. False (m_ErrorMessage says why)
  // when there are no curves to train on or a file could not be written.
  bool TrainNewPerfusionModel(std::string outputFolder);
  // Projects the loaded curves with the model folder's parameters and writes
  // the component images. 2 when written; 1 when "PCA_PERF.csv" has not T
  // lines (nothing written); 0 when a model file is damaged (lines of another
  // length, too few values, not numbers) or an image could not be written.
  int ApplyExistingPCAModel(std::string outputFolder, std::string modelFolder);

  // Sets m_ErrorMessage for series of unequal length found at subject
  // `current` (whose series has currentTimePoints) and returns the path of the
  // series to blame (see LoadData).
  std::string DescribeTimePointMismatch(std::size_t current, unsigned int currentTimePoints);

  // Training: fixes the number of components when it is not yet fixed.
  PerfusionMapType CombineAndCalculatePerfusionPCA(PerfusionMapType data,
                                                   itk::VariableSizeMatrix<double>& transformation,
                                                   itk::VariableLengthVector<double>& mean,
                                                   vtkSmartPointer<vtkTable>& projected,
                                                   vtkSmartPointer<vtkDoubleArray>& cumulativeVariance);
  PerfusionMapType CombineAndCalculatePerfusionPCAForTestData(PerfusionMapType data,
                                                              itk::VariableSizeMatrix<double>& transformation,
                                                              itk::VariableLengthVector<double>& mean);

  // The fixed count; else with a threshold, one more than the index of the
  // first cumulative fraction strictly above it (all values when none is);
  // else 0. Never more than the number of fractions nor below 0.
  int DetermineNumberOfPCs(vtkSmartPointer<vtkDoubleArray> cumulativeVariance) const;

  // Maps every column linearly onto 0..255 (its minimum to 0, its maximum to
  // 255). A column without range (one row, or equal values) becomes 0.
  static itk::VariableSizeMatrix<double> ColumnWiseScaling(itk::VariableSizeMatrix<double> matrix);

  // Every value of the array, one per line, six decimals. False when the file
  // was not written whole.
  static bool WritevtkArray(vtkSmartPointer<vtkDoubleArray> values, std::string fileName);

private:
  // The count of components, fixed from now on.
  void FixNumberOfPCs(vtkSmartPointer<vtkDoubleArray> cumulativeVariance);
  // Builds every subject's component images, then writes them. False when an
  // image could not be read or written (m_ErrorMessage says which).
  bool WriteComponentImages(const PerfusionMapType& result, const std::string& outputFolder, bool training);
};
