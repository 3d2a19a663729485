// The pseudo-progression estimator's data loaders: every subject's 1040-value feature row, for
// training (fitting and storing the reductions) and for prediction (applying the stored ones).
#include "PseudoProgressionEstimator.h"

#include "FeatureReductionClass.h"
#include "FileSystem.h"
#include "ImageReadError.h"
#include "ImageReading.h"
#include "NumericCsvTable.h"
#include "PseudoProgressionLayout.h"
#include "SubjectModelSupport.h"
#include "TumorRegionImages.h"

#include "CsvWriters.h"

#include <cmath>
#include <iostream>
#include <stdexcept>

namespace
{
using namespace PseudoProgressionLayout;
using Estimator = PseudoProgressionEstimator;
using Matrix = Estimator::Matrix;
using Vector = Estimator::Vector;
using Subject = Estimator::Subject;
using ImageType = itk::Image<float, 3>;
using ImagePointer = ImageType::Pointer;
using SeriesType = itk::Image<float, 4>;
using SubjectModelSupport::SubjectEntry;

constexpr std::size_t ShapeValues = 5;
constexpr std::size_t RegionBlockValues = 35;

// A subject's failure carries its position and name, so the log tells which subject to mend.
std::string SubjectName(const Subject& subject, std::size_t position)
{
  const std::string id = SubjectEntry(subject, TEVRA::SUDOID);
  return "Subject " + std::to_string(position) + (id.empty() ? std::string() : " ('" + id + "')");
}

template <class Work>
auto ForSubject(const Subject& subject, std::size_t position, Work work) -> decltype(work())
{
  try
  {
    return work();
  }
  catch (const std::exception& error)
  {
    throw std::runtime_error(SubjectName(subject, position) + ": " + error.what());
  }
}

ImagePointer ReadLabelImage(const Subject& subject)
{
  return SubjectModelSupport::ReadSubjectImage(SubjectEntry(subject, TEVRA::SEG), "label (SEG)");
}

// One of the subject's scans, on the label image's grid.
ImagePointer ReadScan(const Subject& subject, TEVRA::ImageModalityType key, const char* name, const ImagePointer& label)
{
  ImagePointer image = SubjectModelSupport::ReadSubjectImage(SubjectEntry(subject, key), name);
  TumorRegionImages::RequireSameGrid(label, "label image", image, (std::string(name) + " image").c_str());
  return image;
}

// Every file a loader reads must be there before the long work starts.
void RequireSubjectFiles(const std::vector<Subject>& subjects, bool withClassCode)
{
  const std::pair<TEVRA::ImageModalityType, const char*> entries[] = {
    { TEVRA::SEG, "label (SEG)" }, { TEVRA::PERFUSION, "PERFUSION" },
    { TEVRA::T1, "T1" },           { TEVRA::T1Gd, "T1Gd" },
    { TEVRA::T2, "T2" },           { TEVRA::FLAIR, "FLAIR" },
    { TEVRA::DTI_AX, "DTI_AX" },   { TEVRA::DTI_FA, "DTI_FA" },
    { TEVRA::DTI_RAD, "DTI_RAD" }, { TEVRA::DTI_TR, "DTI_TR" },
    { TEVRA::RCBV, "RCBV" },       { TEVRA::PH, "PH" },
    { TEVRA::pSR, "pSR" },         { TEVRA::FEAT, "class code file (FEAT)" },
  };
  for (std::size_t i = 0; i < subjects.size(); ++i)
  {
    for (const auto& [key, name] : entries)
    {
      if (key == TEVRA::FEAT && !withClassCode)
      {
        continue;
      }
      const std::string path = SubjectEntry(subjects[i], key);
      if (path.empty())
      {
        throw std::runtime_error(SubjectName(subjects[i], i) + ": The subject has no " + name +
                                 (key == TEVRA::FEAT ? "." : " image."));
      }
      if (!orvel::fileExists(path))
      {
        throw std::runtime_error(SubjectName(subjects[i], i) + ": The " + name + " file '" + path +
                                 "' cannot be read.");
      }
    }
  }
}

// Step 2 of both loaders: the label-1 voxels of every subject and their perfusion curves. A
// subject without such voxels, or whose series is unreadable, off the label grid or shorter than
// 45 time points, fails here, before any reduction or copy.
// progress is told each subject within the first three tenths of the run.
Estimator::PerfusionSampleMap ReadRegionCurves(const std::vector<Subject>& subjects, const RunProgress& progress)
{
  Estimator::PerfusionSampleMap samples;
  for (std::size_t i = 0; i < subjects.size(); ++i)
  {
    std::cout << "Loading Perfusion Image: " << i << std::endl;
    ForSubject(subjects[i], i,
               [&]()
               {
                 const ImagePointer label = ReadLabelImage(subjects[i]);
                 const std::string seriesPath = SubjectEntry(subjects[i], TEVRA::PERFUSION);
                 if (seriesPath.empty())
                 {
                   throw std::runtime_error("The subject has no PERFUSION series.");
                 }
                 SeriesType::Pointer series;
                 try
                 {
                   series = ReadImage<SeriesType>(seriesPath);
                 }
                 catch (const ImageReadError& error)
                 {
                   throw std::runtime_error("The PERFUSION series '" + seriesPath + "' cannot be read. " +
                                            error.what());
                 }
                 const auto timePoints = series->GetLargestPossibleRegion().GetSize()[3];
                 if (timePoints < PerfusionTimePoints)
                 {
                   throw std::runtime_error("The PERFUSION series '" + seriesPath + "' has " +
                                            std::to_string(timePoints) + " time points; at least 45 are needed.");
                 }
                 PerfusionPCA::IndexList indices;
                 Matrix curves = PerfusionPCA::LoadRegionPerfusionCurves(label, series, indices);
                 if (indices.empty())
                 {
                   throw std::runtime_error("The label image holds no voxel labelled 1.");
                 }
                 samples[static_cast<int>(i)] = std::make_pair(std::move(indices), std::move(curves));
               });
    ReportRunPart(progress, 0.0, 0.3, i + 1, subjects.size());
  }
  return samples;
}

// Component image c of a subject: its scaled score of component c at each region voxel, 0 elsewhere,
// on the label image's grid (the series' first three axes have the same size).
ImagePointer ComponentImage(const ImagePointer& label, const PerfusionPCA::IndexList& indices, const Matrix& scores,
                            unsigned int component)
{
  auto image = ImageType::New();
  image->CopyInformation(label);
  image->SetRegions(label->GetLargestPossibleRegion());
  image->Allocate(true);
  for (std::size_t k = 0; k < indices.size(); ++k)
  {
    image->SetPixel(indices[k], static_cast<float>(scores(static_cast<unsigned int>(k), component)));
  }
  return image;
}

// The class code: the first value of the first line of the subject's FEAT file.
double ReadClassCode(const Subject& subject)
{
  const std::string path = SubjectEntry(subject, TEVRA::FEAT);
  if (path.empty())
  {
    throw std::runtime_error("The subject has no class code file (FEAT).");
  }
  const auto lines = NumericCsvTable::ReadCells(path);
  if (lines.empty() || lines.front().empty())
  {
    throw std::runtime_error("The class code file '" + path + "' holds no value.");
  }
  return NumericCsvTable::ToFiniteNumber(lines.front().front(), path, 1, 1);
}

// What step 6 gives per subject: the 810 shape and region values, and the 23 whole-range
// histograms in the argument order of the histogram reductions.
struct SubjectFeatures
{
  std::vector<double> regionRow;
  std::array<std::vector<double>, HistogramLists> histograms;
};

SubjectFeatures ComputeSubjectFeatures(const Estimator& estimator, const Subject& subject,
                                       const PerfusionPCA::IndexList& indices, const Matrix& scores,
                                       const char* counterText)
{
  const ImagePointer label = ReadLabelImage(subject);
  const ImagePointer t1ce = ReadScan(subject, TEVRA::T1Gd, "T1Gd", label);
  const ImagePointer flair = ReadScan(subject, TEVRA::FLAIR, "FLAIR", label);
  const ImagePointer t1 = ReadScan(subject, TEVRA::T1, "T1", label);
  const ImagePointer t2 = ReadScan(subject, TEVRA::T2, "T2", label);
  // The differences come from the values as read; every image is then rescaled on its own range.
  using SubjectModelSupport::RescaledTo255;
  std::map<std::string, ImagePointer> sources = {
    { "C0", RescaledTo255(t1) },
    { "C1", RescaledTo255(t1ce) },
    { "C2", RescaledTo255(t2) },
    { "C3", RescaledTo255(flair) },
    { "C4", RescaledTo255(estimator.MakeDifferenceImage(t1, t1ce)) },
    { "C5", RescaledTo255(estimator.MakeDifferenceImage(t2, flair)) },
  };
  const std::pair<const char*, std::pair<TEVRA::ImageModalityType, const char*>> maps[] = {
    { "D0", { TEVRA::DTI_AX, "DTI_AX" } }, { "D2", { TEVRA::DTI_RAD, "DTI_RAD" } },
    { "D1", { TEVRA::DTI_FA, "DTI_FA" } }, { "D3", { TEVRA::DTI_TR, "DTI_TR" } },
    { "P2", { TEVRA::RCBV, "RCBV" } },     { "P0", { TEVRA::PH, "PH" } },
    { "P1", { TEVRA::pSR, "pSR" } },
  };
  for (const auto& [key, scan] : maps)
  {
    sources[key] = RescaledTo255(ReadScan(subject, scan.first, scan.second, label));
  }
  // The component images pass unrescaled: their region values are already scaled to 0-255.
  for (unsigned int c = 0; c < KeptComponents; ++c)
  {
    sources["Z" + std::to_string(c)] = ComponentImage(label, indices, scores, c);
  }

  const ModalityFeatureMap records =
    estimator.GetSubjectModalityFeatures(SubjectEntry(subject, TEVRA::SUDOID), sources, label);
  SubjectFeatures features;
  features.regionRow = estimator.AssembleRegionFeatureRow(estimator.GetShapeFeatures(label), records);
  std::cout << "Shape and neuro features calculated." << std::endl;
  for (std::size_t block = 1; block <= HistogramLists; ++block)
  {
    std::cout << counterText << ShapeValues + RegionBlockValues * block << std::endl;
  }
  std::cout << "Basic features copied in the OtherFeatures map." << std::endl;
  const auto& histogramKeys = PseudoProgressionHistogramSourceKeys();
  for (std::size_t a = 0; a < HistogramLists; ++a)
  {
    const auto& counts = records.at(histogramKeys[a]).wholeHistogram;
    if (counts.size() != HistogramBins)
    {
      throw std::logic_error("The whole-range histogram came out with " + std::to_string(counts.size()) +
                             " counts instead of 255.");
    }
    features.histograms[a] = counts;
  }
  return features;
}

// Steps 5 and 6 of both loaders, subject after subject: the 810 shape and region values of every
// subject (OtherFeatures) and the histogram lists in argument order.
// The estimator's observer is told each subject between the shares 0.3 and 0.85 of a training
// (its reductions and models follow) or 0.9 of a prediction.
Matrix ComputeRegionFeatures(Estimator& estimator, const std::vector<Subject>& subjects,
                             const Estimator::PerfusionSampleMap& scores, const char* loadingText,
                             const char* counterText, Estimator::ModalityHistograms& histograms,
                             std::vector<double>* labels)
{
  Matrix otherFeatures(static_cast<unsigned int>(subjects.size()), RegionBlockColumns);
  const double to = labels != nullptr ? 0.85 : 0.9;
  for (std::size_t i = 0; i < subjects.size(); ++i)
  {
    std::cout << loadingText << i << std::endl;
    const auto& subjectScores = scores.at(static_cast<int>(i));
    const SubjectFeatures features = ForSubject(
      subjects[i], i,
      [&]()
      {
        if (labels != nullptr)
        {
          labels->push_back(ReadClassCode(subjects[i]));
        }
        return ComputeSubjectFeatures(estimator, subjects[i], subjectScores.first, subjectScores.second, counterText);
      });
    if (features.regionRow.size() != RegionBlockColumns)
    {
      throw std::logic_error("A subject's region features are not 810 values.");
    }
    for (unsigned int c = 0; c < RegionBlockColumns; ++c)
    {
      otherFeatures(static_cast<unsigned int>(i), c) = features.regionRow[c];
    }
    for (std::size_t a = 0; a < HistogramLists; ++a)
    {
      histograms[a].push_back(features.histograms[a]);
    }
    ReportRunPart(estimator.m_ProgressObserver, 0.3, to, i + 1, subjects.size());
  }
  std::cout << "PCA features of all the modalities copied in the OtherFeatures map." << std::endl;
  return otherFeatures;
}

// Row i: the 810 values of OtherFeatures, then subject i's 230 histogram scores.
Matrix JoinRows(const Matrix& otherFeatures, const std::vector<std::vector<double>>& histogramScores)
{
  const unsigned int subjects = otherFeatures.Rows();
  if (histogramScores.size() != subjects)
  {
    throw std::logic_error("The histogram reductions gave scores for " + std::to_string(histogramScores.size()) +
                           " subjects instead of " + std::to_string(subjects) + ".");
  }
  Matrix rows(subjects, static_cast<unsigned int>(kPseudoProgressionFeatureCount));
  for (unsigned int i = 0; i < subjects; ++i)
  {
    for (unsigned int c = 0; c < RegionBlockColumns; ++c)
    {
      rows(i, c) = otherFeatures(i, c);
    }
    if (histogramScores[i].size() != HistogramLists * KeptComponents)
    {
      throw std::logic_error("A subject's histogram scores are not 230 values.");
    }
    for (unsigned int c = 0; c < HistogramLists * KeptComponents; ++c)
    {
      rows(i, static_cast<unsigned int>(RegionBlockColumns) + c) = histogramScores[i][c];
    }
  }
  std::cout << "FeaturesOfAllSubjects populated." << std::endl;
  return rows;
}

std::string ValueLineText(const Vector& values)
{
  Matrix line(1, values.Size());
  for (unsigned int k = 0; k < values.Size(); ++k)
  {
    line(0, k) = values[k];
  }
  // One line, every value followed by ",".
  std::string text = matrixCSVText(line);
  text.insert(text.size() - 1, ",");
  return text;
}
} // namespace

Estimator::Matrix PseudoProgressionEstimator::LoadPseudoProgressionTrainingData(const std::vector<Subject>& subjects,
                                                                                std::vector<double>& labels,
                                                                                std::string outputdirectory)
{
  if (subjects.empty())
  {
    throw std::invalid_argument("There are no training subjects.");
  }
  RequireSubjectFiles(subjects, true);
  const PerfusionSampleMap samples = ReadRegionCurves(subjects, m_ProgressObserver);
  Matrix transformation;
  Vector mean;
  const PerfusionSampleMap scores = CombineAndCalculatePerfusionPCA(samples, transformation, mean);
  SubjectModelSupport::WriteTextFile(outputdirectory + "/PCA_PERF.csv", matrixCSVText(transformation));
  SubjectModelSupport::WriteTextFile(outputdirectory + "/Mean_PERF.csv", ValueLineText(mean));

  ModalityHistograms histograms;
  std::vector<double> codes;
  const Matrix otherFeatures = ComputeRegionFeatures(
    *this, subjects, scores, "Loading and processing Feature (training): ", "Counter Size (training): ", histograms,
    &codes);
  const auto histogramScores = CombineAllThePerfusionFeaures(std::move(histograms), outputdirectory);
  std::cout << "Final PCA calculation features finished." << std::endl;
  ReportRunPart(m_ProgressObserver, 0.85, 0.9, 1, 1);
  Matrix rows = JoinRows(otherFeatures, histogramScores);
  labels.insert(labels.end(), codes.begin(), codes.end());
  return rows;
}

Estimator::Matrix PseudoProgressionEstimator::LoadPseudoProgressionTestingData(const std::vector<Subject>& subjects,
                                                                               std::string modeldirectory)
{
  if (subjects.empty())
  {
    throw std::invalid_argument("There are no subjects to score.");
  }
  // The stored reductions are read and checked before any image.
  ReductionMatrices matrices;
  ReductionMeans means;
  ReadAllTheModelParameters(modeldirectory, matrices, means);

  RequireSubjectFiles(subjects, false);
  const PerfusionSampleMap samples = ReadRegionCurves(subjects, m_ProgressObserver);
  const PerfusionSampleMap scores = CombineAndCalculatePerfusionPCAForTestData(samples, matrices[0], means[0]);

  ModalityHistograms histograms;
  const Matrix otherFeatures = ComputeRegionFeatures(
    *this, subjects, scores, "Loading and processing Feature (testing): ", "Counter Size (testing): ", histograms,
    nullptr);

  // Each list meets the stored reduction of the same source; scores 0-9 of each, in argument order.
  FeatureReductionClass reduction;
  std::array<FeatureReductionClass::Rows, HistogramLists> projected;
  for (std::size_t a = 0; a < HistogramLists; ++a)
  {
    const std::size_t pair = 1 + FileBlockOf(a);
    projected[a] = reduction.ApplyPCAOnTestDataWithGivenTransformations(histograms[a], matrices[pair], means[pair]);
  }
  std::vector<std::vector<double>> histogramScores;
  for (std::size_t r = 0; r < subjects.size(); ++r)
  {
    std::cout << "patient number" << r << std::endl;
    std::vector<double> row;
    for (std::size_t a = 0; a < HistogramLists; ++a)
    {
      row.insert(row.end(), projected[a][r].begin(), projected[a][r].begin() + KeptComponents);
    }
    histogramScores.push_back(std::move(row));
  }
  return JoinRows(otherFeatures, histogramScores);
}
