/*
 * Checks EGFRvIIIIndexPredictor from its single calculations up to a full training and prediction
 * run on six subjects written to disk. LabelMap, Uniform, Gradient, Templates and Configuration
 * build the inputs; Column and Value look up a result by feature name, so the stored column order
 * is tested along the way. RoundTrip lays out the folders and subject files, and its Train must
 * succeed before a prediction can read the model folder. Unfit arguments to the single
 * calculations are expected to throw, while the two whole runs report a failure through a false or
 * empty result and mLastErrorMessage.
 */
#include "EGFRvIIIIndexPredictor.h"
#include "GlioblastomaTestImages.h"
#include "ImageFixtures.h"
#include "RunProgressRecord.h"
#include "ScratchHome.h"

#include "DataDirectory.h"
#include "ImageReading.h"
#include "TumorRegionImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <sstream>
#include <sys/stat.h>

// The EGFRvIII predictor on tiny synthetic subjects of 12 x 12 x 6 voxels: a
// tumour core of enhancing (27 voxels) and non-enhancing (18) tumour with a
// slab of edema (30) beside it, on the left half (x < 6) for the mutant
// subjects and on the right half for the wildtype ones.
namespace
{
using namespace glioblastoma_testing;
using Pointer = EGFRvIIIIndexPredictor::ImageType::Pointer;

const Index3 GridSize = { 12, 12, 6 };

// Position of a feature name in the 448 names. An unknown name fails the test without stopping it
// and gives 448, which Value then turns into an out-of-range exception.
int Column(const std::string& name)
{
  const auto& names = EGFRvIIIIndexPredictor::EGFRvIIIFeatureNames();
  const auto found = std::find(names.begin(), names.end(), name);
  EXPECT_NE(found, names.end()) << name;
  return static_cast<int>(found - names.begin());
}

// Feature value of a named column (column k is vector entry k - 1).
double Value(const std::vector<double>& features, const std::string& name)
{
  // Age is column 0 and has no entry in the vector, so asking for it wraps around to a huge index
  // and at() throws.
  return features.at(static_cast<std::size_t>(Column(name) - 1));
}

// The boxes take in both of their bounds. Label 4 fills 3 x 3 x 3 = 27 voxels, label 1 fills 3 x 2
// x 3 = 18 and label 2 fills 2 x 5 x 3 = 30. A shift of 6 moves the edema to x = 10 and 11, the
// last columns of the grid, so a larger shift would cut it off.
Pointer LabelMap(int shift, bool withEdema)
{
  auto labels = MakeImage(GridSize);
  auto in = [shift](const Index3& i, long x0, long x1, long y0, long y1)
  { return i[0] >= x0 + shift && i[0] <= x1 + shift && i[1] >= y0 && i[1] <= y1 && i[2] >= 1 && i[2] <= 3; };
  Fill(labels, 4, [&](const Index3& i) { return in(i, 1, 3, 1, 3); });
  Fill(labels, 1, [&](const Index3& i) { return in(i, 1, 3, 4, 5); });
  if (withEdema)
  {
    Fill(labels, 2, [&](const Index3& i) { return in(i, 4, 5, 1, 5); });
  }
  return labels;
}

Pointer Uniform(float value)
{
  auto image = MakeImage(GridSize);
  image->FillBuffer(value);
  return image;
}

// Intensities that rise along the three axes, with the subject number as an offset. They run from
// 1 to 49 for subject 0 and from 6 to 54 for subject 5, so tumours at different places get
// different statistics.
Pointer Gradient(int subject)
{
  auto image = MakeImage(GridSize);
  Fill(image, 0, [](const Index3&) { return true; });
  for (long z = 0; z < GridSize[2]; ++z)
    for (long y = 0; y < GridSize[1]; ++y)
      for (long x = 0; x < GridSize[0]; ++x)
        Set(image, { x, y, z }, static_cast<float>(1 + x + 2 * y + 3 * z + subject));
  return image;
}

// Region templates: 9 regions split at x = 6 into regions 1 and 2; the left
// half is region 17 of the 21-region template; ventricles on the plane x = 11.
struct Templates
{
  Pointer nine = MakeImage(GridSize);
  Pointer twentyOne = MakeImage(GridSize);
  Pointer all = MakeImage(GridSize);
  Templates()
  {
    Fill(nine, 1, [](const Index3& i) { return i[0] < 6; });
    Fill(nine, 2, [](const Index3& i) { return i[0] >= 6; });
    // Region 17 has no column among the feature names, where ROI16 is followed by ROI18. A tumour
    // on the left therefore leaves the ROI columns at 0, while one on the right lies in region 3.
    Fill(twentyOne, 17, [](const Index3& i) { return i[0] < 6; });
    Fill(twentyOne, 3, [](const Index3& i) { return i[0] >= 6; });
    Fill(all, 3, [](const Index3& i) { return i[0] == 11; });
  }
};

// One row for each pair of tissue and image, 3 x 11 = 33. The entries are the first bin centre,
// the bin width and the last centre: from 10 to 235 in steps of 25 gives (235 - 10) / 25 + 1 = 10
// bins.
vnl_matrix<double> Configuration()
{
  vnl_matrix<double> configuration(33, 3);
  for (unsigned int row = 0; row < 33; ++row)
  {
    configuration(row, 0) = 10;
    configuration(row, 1) = 25;
    configuration(row, 2) = 235;
  }
  return configuration;
}

TEST(EGFRvIIIPredictor, FeatureNamesFollowTheStoredTables)
{
  const auto& names = EGFRvIIIIndexPredictor::EGFRvIIIFeatureNames();
  ASSERT_EQ(names.size(), 448u);
  // A set drops duplicates, so an unchanged size proves that the names are distinct. Column relies
  // on this, since it finds the first match.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 448u);
  // The pairs sit mostly at the edges of blocks, where a shift would show. Means and deviations
  // fill 27 to 92, two for each of 33 pairs. The histograms fill 93 to 419, which is 327 columns
  // instead of 330 because NCR_T1CE ends at Bin7. Some names start with three blanks, and these
  // belong to the stored text.
  const std::vector<std::pair<std::size_t, std::string>> table = {
    { 0, "Age" },
    { 1, "Loc_Mean_diff" },
    { 4, "Loc_Max_Ratio" },
    { 5, "ET_PatientSpace" },
    { 10, "ET+NCR/BS_PatientSpace" },
    { 11, "Edema/BS" },
    { 14, "Edema/ET+NCR_PatientSpace" },
    { 15, "ET_Atl" },
    { 24, "Edema/ET+NCR_Atl" },
    { 25, "Vent_Tumor_Dist" },
    { 26, "Vent_ED_Dist" },
    { 27, "Mean_ET_T1CE" },
    { 28, "STD_ET_T1CE" },
    { 35, "Mean_ET_PH" },
    { 49, "Mean_NCR_T1CE" },
    { 71, "Mean_ED_T1CE" },
    { 92, "STD_ED_TR" },
    { 93, "ET_T1CE_Bin1" },
    { 103, "ED_T1CE_Bin1" },
    { 113, "NCR_T1CE_Bin1" },
    { 119, "NCR_T1CE_Bin7" },
    { 120, "ET_T1_Bin1" },
    { 321, "   NCR_FA_Bin2" },
    { 320, "NCR_FA_Bin1" },
    { 369, "   ET_RAD_Bin10" },
    { 419, "NCR_TR_Bin10" },
    { 420, "Frontal" },
    { 423, "Basal G" },
    { 428, "Brain stem" },
    { 429, "ROI1" },
    { 444, "ROI16" },
    { 445, "ROI18" },
    { 447, "ROI20" },
  };
  for (const auto& [column, name] : table)
  {
    EXPECT_EQ(names[column], name) << "column " << column;
  }
}

TEST(EGFRvIIIPredictor, SubjectFeatureVectorKeepsTheStoredLayout)
{
  Templates templates;
  EGFRvIIIIndexPredictor predictor;
  // One value per image so that every statistic tells where it came from;
  // 127.5 is rounded for T1Gd but not for PH.
  const std::vector<float> values = { 127.5f, 20, 30, 40, 50, 60, 127.5f, 80, 90, 100, 110 };
  // The arguments come in another order than the columns. By the values expected below, the images
  // are T1CE, Flair, T1, T2, RCBV, PSR, PH, AX, FA, RAD and TR, so 20 has to turn up under Flair
  // and 50 under RCBV.
  std::vector<Pointer> images;
  for (const float value : values)
  {
    images.push_back(Uniform(value));
  }
  for (const bool withEdema : { true, false })
  {
    SCOPED_TRACE(withEdema ? "with edema" : "without edema");
    const auto labels = LabelMap(0, withEdema);
    // Both atlases are made anew for each pass, so nothing done to them in the first can reach the
    // second.
    auto negative = Uniform(1);
    auto positive = Uniform(2);
    std::vector<double> f;
    imageio_testing::CaptureStdout(
      [&]
      {
        f =
          predictor.ComputeSubjectFeatures(images[0], images[1], images[2], images[3], images[4], images[5], images[6],
                                           images[7], images[8], images[9], images[10], labels, labels, templates.nine,
                                           templates.twentyOne, templates.all, positive, negative, Configuration());
      });
    // One less than the 448 names, because the age is not computed from images.
    ASSERT_EQ(f.size(), 447u);
    // Statistics in the order T1CE, T1, T2, Flair, PH, PSR, RCBV, FA, AX, RAD, TR.
    EXPECT_EQ(Value(f, "Mean_ET_T1CE"), 128.0);
    EXPECT_EQ(Value(f, "Mean_NCR_T1"), 30.0);
    EXPECT_EQ(Value(f, "Mean_ET_T2"), 40.0);
    EXPECT_EQ(Value(f, "Mean_ET_Flair"), 20.0);
    EXPECT_EQ(Value(f, "Mean_ET_PH"), 127.5);
    EXPECT_EQ(Value(f, "Mean_NCR_PSR"), 60.0);
    EXPECT_EQ(Value(f, "Mean_ET_RCBV"), 50.0);
    EXPECT_EQ(Value(f, "Mean_ET_FA"), 90.0);
    EXPECT_EQ(Value(f, "Mean_NCR_AX"), 80.0);
    EXPECT_EQ(Value(f, "Mean_ET_RAD"), 100.0);
    EXPECT_EQ(Value(f, "Mean_NCR_TR"), 110.0);
    EXPECT_EQ(Value(f, "STD_NCR_TR"), 0.0);
    // Histograms: 10 bins centred on 10, 35, ... (128 and 127.5 lie in bin 6).
    EXPECT_EQ(Value(f, "ET_T1CE_Bin6"), 100.0);
    EXPECT_EQ(Value(f, "NCR_T1CE_Bin6"), 100.0);
    EXPECT_EQ(Value(f, "NCR_T1CE_Bin7"), 0.0);
    EXPECT_EQ(Value(f, "ET_T1_Bin2"), 100.0);
    EXPECT_EQ(Value(f, "NCR_PH_Bin6"), 100.0);
    EXPECT_EQ(Value(f, "ET_TR_Bin5"), 100.0);
    // The 27 label-4 voxels lie in a core of 45: they count twice.
    EXPECT_EQ(Value(f, "ET_PatientSpace"), 54.0);
    EXPECT_EQ(Value(f, "NCR_PatientSpace"), 18.0);
    EXPECT_EQ(Value(f, "ET_Atl"), 27.0);
    // The atlas counts are plain: 27 + 18 + 30 = 75 voxels with edema and 45 without. The doubling
    // seen in patient space does not apply here.
    EXPECT_EQ(Value(f, "brain size_Atl"), withEdema ? 75.0 : 45.0);
    // The core lies in region 1 of the 9-region template and wholly in the
    // dropped region 17 of the 21-region template.
    EXPECT_EQ(Value(f, "Frontal"), 100.0);
    EXPECT_EQ(Value(f, "Temporal"), 0.0);
    // The 19 ROI columns close the table, and column k is entry k - 1.
    for (int k = 429; k <= 447; ++k)
    {
      EXPECT_EQ(f[static_cast<std::size_t>(k - 1)], 0.0) << k;
    }
    // The atlases were scaled to 100: negative minus positive.
    EXPECT_FLOAT_EQ(static_cast<float>(Value(f, "Loc_Mean_diff")), 0.0f);
    // The tumour core ends at x = 3 and the ventricles lie at x = 11.
    EXPECT_GT(Value(f, "Vent_Tumor_Dist"), 0.0);
    if (withEdema)
    {
      EXPECT_EQ(Value(f, "ED_PatientSpace"), 30.0);
      EXPECT_EQ(Value(f, "Mean_ED_T1"), 30.0);
      EXPECT_EQ(Value(f, "ED_T1CE_Bin6"), 100.0);
    }
    else
    {
      EXPECT_EQ(Value(f, "ED_PatientSpace"), 0.0);
      // Without edema the mean and the bin shares divide by a count of zero and give NaN, while
      // the deviation is 0. Code that reads these columns has to expect both.
      EXPECT_TRUE(std::isnan(Value(f, "Mean_ED_T1")));
      EXPECT_EQ(Value(f, "STD_ED_T1"), 0.0);
      EXPECT_TRUE(std::isnan(Value(f, "ED_T1CE_Bin6")));
    }
  }
}

TEST(EGFRvIIIPredictor, SubjectFeaturesRefuseMissingImagesAndWrongConfigurations)
{
  Templates templates;
  EGFRvIIIIndexPredictor predictor;
  const auto labels = LabelMap(0, true);
  const auto image = Uniform(10);
  const auto atlas = Uniform(1);
  // Varies just the fourth image, which is T2, and the configuration, so that an exception can be
  // traced to the argument that was changed.
  auto call = [&](const Pointer& t2, const vnl_matrix<double>& configuration)
  {
    predictor.ComputeSubjectFeatures(image, image, image, t2, image, image, image, image, image, image, image, labels,
                                     labels, templates.nine, templates.twentyOne, templates.all, atlas, atlas,
                                     configuration);
  };
  EXPECT_THROW(call(nullptr, Configuration()), std::invalid_argument);
  // Five slices instead of six: the size of the grid has to match, not only the number of images.
  EXPECT_THROW(call(MakeImage({ 12, 12, 5 }), Configuration()), std::invalid_argument);
  vnl_matrix<double> nineBins = Configuration();
  // A last centre of 210 gives (210 - 10) / 25 + 1 = 9.
  nineBins(3, 2) = 210; // row 4 gives 9 bins
  EXPECT_THROW(imageio_testing::CaptureStdout([&] { call(image, nineBins); }), std::invalid_argument);
  EXPECT_THROW(call(image, vnl_matrix<double>(32, 3, 1.0)), std::invalid_argument);
}

TEST(EGFRvIIIPredictor, MakeAtlasesCountsCoreLabelsPerClass)
{
  EGFRvIIIIndexPredictor predictor;
  std::vector<Pointer> maps = { MakeImage(GridSize), MakeImage(GridSize), MakeImage(GridSize) };
  Set(maps[0], { 2, 2, 2 }, 4);
  Set(maps[1], { 2, 2, 2 }, 4);
  Set(maps[2], { 2, 2, 2 }, 1);
  for (auto& map : maps)
  {
    Set(map, { 5, 5, 5 }, 2);
  }
  // Class 0 takes maps 0 and 2. At { 2, 2, 2 } they hold the labels 4 and 1, both part of the
  // core, so the count is 2. Class 1 has map 1 alone and counts 1. Label 2 at { 5, 5, 5 } is edema
  // and is not counted.
  const auto negative = predictor.MakeAtlases(maps, { 0, 1, 0 }, 0);
  const auto positive = predictor.MakeAtlases(maps, { 0, 1, 0 }, 1);
  EXPECT_EQ(At(negative, { 2, 2, 2 }), 2.0f);
  EXPECT_EQ(At(positive, { 2, 2, 2 }), 1.0f);
  EXPECT_EQ(At(negative, { 5, 5, 5 }), 0.0f);
  // A class without subjects gives an atlas of zeros, not an error.
  EXPECT_EQ(CountNonZero(predictor.MakeAtlases(maps, { 0, 0, 0 }, 1)), 0u);
  EXPECT_THROW(predictor.MakeAtlases({ maps[0], MakeImage({ 13, 12, 6 }) }, { 0, 0 }, 0), std::invalid_argument);
  EXPECT_THROW(predictor.MakeAtlases(maps, { 0, 1 }, 0), std::invalid_argument);
}

TEST(EGFRvIIIPredictor, PerformanceMeasuresAndUtilities)
{
  EGFRvIIIIndexPredictor predictor;
  itk::VariableLengthVector<double> predicted(5);
  const double values[] = { 1, 1, -1, -1, 1 };
  for (unsigned int i = 0; i < 5; ++i)
  {
    predicted[i] = values[i];
  }
  // The first four pairs are one true positive, one false positive, one true negative and one
  // false negative. The fifth label, 0, belongs to neither class but stays in the denominator,
  // hence an accuracy of 2 / 5. Sensitivity and specificity are 1 / 2 each, and so is the balanced
  // value.
  const auto measures = predictor.CalculatePerformanceMeasures(predicted, { 1, -1, -1, 1, 0 });
  ASSERT_EQ(measures.size(), 4u);
  EXPECT_DOUBLE_EQ(measures[0], 2.0 / 5);
  EXPECT_DOUBLE_EQ(measures[1], 0.5);
  EXPECT_DOUBLE_EQ(measures[2], 0.5);
  EXPECT_DOUBLE_EQ(measures[3], 0.5);
  // Without negative labels the specificity is 0 / 0. The NaN carries over into the balanced
  // value.
  const auto oneClass = predictor.CalculatePerformanceMeasures(predicted, { 1, 1, 1, 1, 1 });
  EXPECT_TRUE(std::isnan(oneClass[2]));
  EXPECT_TRUE(std::isnan(oneClass[3]));
  // The columns that are not selected come back in ascending order, whatever the order of the
  // selected ones.
  EXPECT_EQ(predictor.UpdateUnselectedFeatures({ 2, 0 }, 4), (std::vector<int>{ 1, 3 }));
  EXPECT_TRUE(predictor.UpdateUnselectedFeatures({}, 0).empty());
  // Shares in percent of the given total: 1 / 4 is 25 and 3 / 4 is 75.
  EXPECT_EQ(predictor.NormalizeHistogramFeatures({ 1, 3 }, 4), (std::vector<double>{ 25, 75 }));
}

TEST(EGFRvIIIPredictor, ForwardSelectionCountsItsEvaluations)
{
  const std::string folder = tevra_testing::MakeScratchDir("selection");
  EGFRvIIIIndexPredictor predictor;
  // Column 0 is constant, column 1 separates the classes with a wide margin,
  // column 2 is constant.
  itk::VariableSizeMatrix<double> features(4, 3);
  features.Fill(0);
  const double separating[] = { 10, 9, -9, -10 };
  for (unsigned int row = 0; row < 4; ++row)
  {
    features(row, 1) = separating[row];
  }
  const std::vector<double> labels = { 1, 1, -1, -1 };
  std::string printed = imageio_testing::CaptureStdout(
    [&] { EXPECT_TRUE(predictor.SelectModelFeaturesForTrainingSVMFFSel(features, labels, folder)); });
  // Column 0 over the whole cost grid, column 1 perfect at the first cost:
  // nothing can beat it, so the search ends after one step.
  EXPECT_EQ(predictor.mSelectionEvaluations, 12u);
  EXPECT_NE(printed.find("CurrentSize=1 Performance=1\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("CurrentSize=1 Performance=1\nFeature Selection Done!!!\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Optimal C=0.03125\n"), std::string::npos) << printed;
  EXPECT_EQ(tevra_testing::ReadTextFile(folder + "/EGFRvIII_SelectedFeatures.csv"), "1\n");
  EXPECT_NE(tevra_testing::ReadTextFile(folder + "/EGFRvIII_SVM_Model.xml").find("opencv_ml_svm"), std::string::npos);

  // One class only: no SVM trains, every performance is 0, the full search
  // takes the columns in ascending order and keeps column 0; the final model
  // cannot be trained, which is reported.
  printed = imageio_testing::CaptureStdout(
    [&] {
      EXPECT_FALSE(predictor.SelectModelFeaturesForTrainingSVMFFSel(features, { 1, 1, 1, 1 }, folder));
    });
  // The steps have 3, 2 and 1 candidates left, each tried at 11 costs, which makes 66. The counter
  // starts afresh with each call; otherwise it would stand at 78.
  EXPECT_EQ(predictor.mSelectionEvaluations, 11u * (3 + 2 + 1));
  EXPECT_NE(printed.find("CurrentSize=3 Performance=0\nFeature Selection Done!!!\nOptimal C=1\n"), std::string::npos)
    << printed;
  EXPECT_EQ(tevra_testing::ReadTextFile(folder + "/EGFRvIII_SelectedFeatures.csv"), "0\n");
  // A model that cannot be trained is told through the return value and this message, whereas a
  // label count that does not match the rows throws, as the next check shows.
  EXPECT_FALSE(predictor.mLastErrorMessage.empty());

  EXPECT_THROW(predictor.SelectModelFeaturesForTrainingSVMFFSel(features, { 1, -1 }, folder), std::invalid_argument);
  EXPECT_THROW(predictor.SelectModelFeaturesForTrainingFromStudy(features, labels, folder), std::invalid_argument);
}

TEST(EGFRvIIIPredictor, DataFolderHoldsTheConfigurationAndTemplates)
{
  const std::string folder = findDataDirectory() + "egfrv3/";
  std::istringstream configuration(tevra_testing::ReadTextFile(folder + "EGFRvIII_HMFeatures_Configuration.csv"));
  vnl_matrix<double> rows(33, 3);
  std::string line;
  unsigned int row = 0;
  // The line is read before the row is tested, so reading stops at row 33 and cannot write past
  // the matrix.
  while (std::getline(configuration, line) && row < 33)
  {
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf", &rows(row, 0), &rows(row, 1), &rows(row, 2)), 3) << line;
    ++row;
  }
  EXPECT_EQ(row, 33u);
  // Every row must give the bins of the column names.
  EGFRvIIIIndexPredictor predictor;
  for (row = 0; row < 33; ++row)
  {
    // The number of bins follows from the three settings alone, so an empty list of intensities is
    // enough to check it.
    EXPECT_EQ(predictor.GetHistogramFeatures({}, rows(row, 0), rows(row, 1), rows(row, 2)).size(), 10u) << row;
  }
  // The templates carry the region labels and ventricle labels the features
  // read, on one grid.
  const std::vector<std::pair<std::string, std::vector<float>>> templates = {
    { "template9regions.nii.gz", { 1, 2, 3, 4, 5, 6, 7, 8, 9 } },
    { "template21regions.nii.gz", { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21 } },
    { "templateallregions.nii.gz", { 3, 8, 232, 233 } },
  };
  Pointer first;
  for (const auto& [name, labels] : templates)
  {
    const auto image = ReadImage<Image3>(folder + name);
    ASSERT_TRUE(image) << name;
    const float* values = image->GetBufferPointer();
    // The labels are compared as exact floats. Further values in a template are allowed; the check
    // asks only that the listed ones occur.
    const std::set<float> present(values, values + image->GetBufferedRegion().GetNumberOfPixels());
    for (const float label : labels)
    {
      EXPECT_EQ(present.count(label), 1u) << name << " label " << label;
    }
    // This holds the previous image, since it is replaced at the end of each pass. The first
    // template has nothing to compare with, and the later two are each checked against the one
    // before.
    if (first)
    {
      EXPECT_NO_THROW(TumorRegionImages::RequireSameGrid(first, "first", image, name.c_str()));
    }
    first = image;
  }
}

// Six subjects on disk, three mutant (tumour left, age 70 +) and three
// wildtype (tumour right, age 40 +), and a data folder with the program's
// histogram configuration and the tiny templates.
struct RoundTrip
{
  // Members are initialised in the order of their declaration, so root has to stay ahead of the
  // paths built from it. Each object needs a fresh folder, because the constructor expects every
  // mkdir to succeed, also when a second RoundTrip exists beside the first.
  std::string root = tevra_testing::MakeScratchDir("egfrv3");
  std::string dataFolder = root + "/data/";
  std::string modelFolder = root + "/model";
  std::string outputFolder = root + "/output";
  std::vector<EGFRvIIIIndexPredictor::SubjectMap> subjects;

  RoundTrip()
  {
    // mkdir creates no parents, so data has to come before data/egfrv3. A constructor cannot use
    // the ASSERT macros, which return from the function, so failures here are recorded and the
    // set-up goes on.
    for (const std::string& folder : { root + "/data", root + "/data/egfrv3", modelFolder, outputFolder })
    {
      EXPECT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
    }
    const std::string shipped =
      tevra_testing::ReadTextFile(findDataDirectory() + "egfrv3/EGFRvIII_HMFeatures_Configuration.csv");
    EXPECT_FALSE(shipped.empty());
    tevra_testing::WriteTextFile(dataFolder + "egfrv3/EGFRvIII_HMFeatures_Configuration.csv", shipped);
    Templates templates;
    WriteNifti(templates.nine, dataFolder + "egfrv3", "template9regions.nii.gz");
    WriteNifti(templates.twentyOne, dataFolder + "egfrv3", "template21regions.nii.gz");
    WriteNifti(templates.all, dataFolder + "egfrv3", "templateallregions.nii.gz");
    for (int s = 0; s < 6; ++s)
    {
      // Even numbers are mutant. The ages become 70, 72 and 74 for the mutant subjects and 41, 43
      // and 45 for the wildtype ones.
      const bool mutant = s % 2 == 0;
      const std::string folder = root + "/subject" + std::to_string(s);
      EXPECT_EQ(mkdir(folder.c_str(), 0700), 0);
      EGFRvIIIIndexPredictor::SubjectMap subject;
      subject[TEVRA::SUDOID] = "subject" + std::to_string(s);
      const auto labels = LabelMap(mutant ? 0 : 6, true);
      subject[TEVRA::SEG] = WriteNifti(labels, folder, "seg.nii");
      subject[TEVRA::ATLAS] = WriteNifti(labels, folder, "atlas.nii");
      const auto gradient = WriteNifti(Gradient(s), folder, "gradient.nii");
      // All eleven image types share one file, so the classes differ through the place of the
      // tumour and the age, not through contrasts between images.
      for (const auto key : { TEVRA::T1, TEVRA::T1Gd, TEVRA::T2, TEVRA::FLAIR, TEVRA::DTI_AX, TEVRA::DTI_FA,
                              TEVRA::DTI_RAD, TEVRA::DTI_TR, TEVRA::RCBV, TEVRA::PH, TEVRA::pSR })
      {
        subject[key] = gradient;
      }
      subject[TEVRA::FEAT] = folder + "/features.csv";
      // A single line with the age and the class label, 1 for mutant, for example "70,1".
      tevra_testing::WriteTextFile(subject[TEVRA::FEAT],
                                   std::to_string((mutant ? 70 : 40) + s) + "," + (mutant ? "1" : "0") + "\n");
      subjects.push_back(subject);
    }
  }

  bool Train(EGFRvIIIIndexPredictor& predictor)
  {
    // The templates and the histogram configuration are read from here, so it has to be set before
    // the run starts.
    predictor.mDataFolder = dataFolder;
    bool trained = false;
    imageio_testing::CaptureStdout(
      [&] { trained = predictor.PrepareNewEGFRvIIIPredictionModel("", subjects, modelFolder); });
    return trained;
  }
};

TEST(EGFRvIIIPredictor, TrainThenPredictLabelsEverySubject)
{
  RoundTrip c;
  EGFRvIIIIndexPredictor predictor;
  // Both runs tell their progress subject by subject (the training in two
  // passes), and the training's column search candidate by candidate.
  RunProgressRecord training;
  predictor.m_ProgressObserver = training.Observer();
  ASSERT_TRUE(c.Train(predictor)) << predictor.mLastErrorMessage;
  // Six subjects in two passes and one more step: 13.
  training.ExpectMovedForward(2 * c.subjects.size() + 1);
  const auto positive = ReadImage<Image3>(c.modelFolder + "/EGFRpos.nii.gz");
  ASSERT_TRUE(positive);
  // The three mutant cores cover { 2, 2, 2 }, so the count is 3. At { 8, 2, 2 } lie only wildtype
  // cores, which must not enter the positive atlas.
  EXPECT_EQ(At(positive, { 2, 2, 2 }), 3.0f);
  EXPECT_EQ(At(positive, { 8, 2, 2 }), 0.0f);
  const std::string means = tevra_testing::ReadTextFile(c.modelFolder + "/EGFRvIII_ZScore_Mean.csv");
  // (70 + 72 + 74 + 41 + 43 + 45) / 6 = 345 / 6 = 57.5.
  EXPECT_EQ(means.substr(0, 10), "57.500000,"); // mean age
  // Every value is followed by a comma, the last one too, so 448 commas stand for 448 columns with
  // the age included.
  EXPECT_EQ(std::count(means.begin(), means.end(), ','), 448);
  EXPECT_FALSE(tevra_testing::ReadTextFile(c.modelFolder + "/EGFRvIII_SelectedFeatures.csv").empty());

  std::vector<double> scores;
  RunProgressRecord prediction;
  // The predictor still reports to the training record, so it gets a new observer before the
  // second run.
  predictor.m_ProgressObserver = prediction.Observer();
  imageio_testing::CaptureStdout(
    [&] { scores = predictor.EGFRvIIIPredictionOnExistingModel(c.modelFolder, "", c.subjects, c.outputFolder); });
  ASSERT_EQ(scores.size(), 6u) << predictor.mLastErrorMessage;
  prediction.ExpectMovedForward(c.subjects.size());
  std::istringstream results(tevra_testing::ReadTextFile(c.outputFolder + "/results.csv"));
  std::string line;
  std::getline(results, line);
  EXPECT_EQ(line, "SubjectName,Score, Result ");
  // The rows are read one after another, which also checks that they keep the order of the
  // subjects. A score of 0 or more means Mutant.
  for (int s = 0; s < 6; ++s)
  {
    std::getline(results, line);
    const bool mutant = s % 2 == 0;
    EXPECT_EQ(mutant, scores[s] >= 0) << s;
    EXPECT_EQ(line.rfind("subject" + std::to_string(s) + ",", 0), 0u) << line;
    EXPECT_NE(line.find(mutant ? ", Mutant " : ", Wildtype "), std::string::npos) << line;
  }
  for (const char* name : { "/RawFeatures.csv", "/ScaledFeatures.csv", "/ScaledSelectedFeatures.csv" })
  {
    const std::string table = tevra_testing::ReadTextFile(c.outputFolder + name);
    EXPECT_EQ(table.rfind("Subject ID,", 0), 0u) << name;
    // One header line and six subjects.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 7) << name;
  }
  // The match has to begin right after the first line break, so subject0 with its unscaled age is
  // the first row below the header.
  EXPECT_EQ(tevra_testing::ReadTextFile(c.outputFolder + "/RawFeatures.csv").find("subject0,70.000000,"),
            tevra_testing::ReadTextFile(c.outputFolder + "/RawFeatures.csv").find('\n') + 1);
}

TEST(EGFRvIIIPredictor, FaultyInputsFailTheRunWithALogLine)
{
  RoundTrip c;
  EGFRvIIIIndexPredictor predictor;
  ASSERT_TRUE(c.Train(predictor)) << predictor.mLastErrorMessage;

  // Training: a clinical file of two lines, an unreadable image.
  struct Case
  {
    const char* what;
    std::function<void(std::vector<EGFRvIIIIndexPredictor::SubjectMap>&)> spoil;
    const char* message;
  };
  const std::vector<Case> trainingCases = {
    { "two clinical lines",
      [](auto& subjects) { tevra_testing::WriteTextFile(subjects[1][TEVRA::FEAT], "60,1\n61,0\n"); },
      "patient ID = subject1" },
    { "unreadable image", [](auto& subjects) { subjects[2][TEVRA::DTI_FA] = "/no/such/image.nii.gz"; },
      "patient ID = subject2" },
  };
  // Each case spoils a set of files of its own, so one fault cannot hide another. The predictor is
  // the one that has just trained with success, so the failure has to replace what that run left
  // behind.
  for (const auto& trainingCase : trainingCases)
  {
    RoundTrip spoiled;
    trainingCase.spoil(spoiled.subjects);
    predictor.mDataFolder = spoiled.dataFolder;
    imageio_testing::CaptureStdout(
      [&] { EXPECT_FALSE(predictor.PrepareNewEGFRvIIIPredictionModel("", spoiled.subjects, spoiled.modelFolder)); });
    EXPECT_NE(predictor.mLastErrorMessage.find(trainingCase.message), std::string::npos)
      << trainingCase.what << ": " << predictor.mLastErrorMessage;
    // A run that fails must not leave mean values behind in the model folder.
    EXPECT_TRUE(tevra_testing::ReadTextFile(spoiled.modelFolder + "/EGFRvIII_ZScore_Mean.csv").empty());
  }

  // Prediction: stored files that do not fit the 448 columns.
  predictor.mDataFolder = c.dataFolder;
  // Column numbers start at 0, so 448 is one past the last valid one, 447. The second file holds 3
  // values where 448 are needed.
  const std::vector<std::pair<std::string, std::string>> modelCases = {
    { "/EGFRvIII_SelectedFeatures.csv", "448\n" },
    { "/EGFRvIII_ZScore_Std.csv", "1,2,3,\n" },
  };
  for (const auto& [file, content] : modelCases)
  {
    // The good content is put back at the end of the pass, so the next case fails on its own file
    // and not on this one.
    const std::string saved = tevra_testing::ReadTextFile(c.modelFolder + file);
    tevra_testing::WriteTextFile(c.modelFolder + file, content);
    // Starts with one score, so that an empty vector afterwards proves that the run returned
    // nothing.
    std::vector<double> scores = { 1 };
    imageio_testing::CaptureStdout(
      [&] { scores = predictor.EGFRvIIIPredictionOnExistingModel(c.modelFolder, "", c.subjects, c.outputFolder); });
    EXPECT_TRUE(scores.empty()) << file;
    EXPECT_NE(predictor.mLastErrorMessage.find("Error in reading the file: " + c.modelFolder + file), std::string::npos)
      << predictor.mLastErrorMessage;
    // No prediction has succeeded in this output folder, so any text in the results file would
    // come from a failed run.
    EXPECT_TRUE(tevra_testing::ReadTextFile(c.outputFolder + "/results.csv").empty());
    tevra_testing::WriteTextFile(c.modelFolder + file, saved);
  }
}
} // namespace
