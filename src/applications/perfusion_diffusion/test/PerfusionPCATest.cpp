/*
 * GoogleTest tests that drive PerfusionPCA through real files and check what it leaves behind.
 * Small synthetic subjects, each a 4D series plus a label image, are written into scratch folders,
 * so file naming, reading and the numerical work are exercised together. Most tests follow the
 * order the class needs: scan a folder for subjects, load them, choose the number of components,
 * then train a model or apply a stored one. Results are judged by return codes, m_ErrorMessage,
 * the CSV files and the component images. A few tests call the static steps directly with
 * hand-made matrices or images, where exact values can be worked out.
 */
#include "PerfusionPCA.h"

#include "ImageReading.h"
#include "ImageWriting.h"
#include "PerfusionTestSeries.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

namespace
{
namespace fs = std::filesystem;
using Volume = itk::Image<float, 3>;
using Series = itk::Image<float, 4>;

// Fills the image through its linear buffer, in which x runs fastest, then y, then z. So v stands
// for x + X * (y + Y * z), with X and Y the sizes along x and y, and callers can describe a region
// by a single number.
Volume::Pointer MakeLabel(unsigned int x, unsigned int y, unsigned int z,
                          const std::function<float(std::size_t)>& value)
{
  auto label = Volume::New();
  Volume::RegionType region;
  region.SetSize({ { x, y, z } });
  label->SetRegions(region);
  label->Allocate();
  for (std::size_t v = 0; v < std::size_t{ x } * y * z; ++v)
  {
    label->GetBufferPointer()[v] = value(v);
  }
  return label;
}

// Curves that differ in three independent patterns from voxel to voxel and
// subject to subject, so the PCA has a clear order of components.
double Curve(int subject, std::size_t voxel, unsigned int t)
{
  // The subject only shifts the voxel number: voxel 0 of subject 1 gets v = 7 and thus the same
  // curve as voxel 7 of subject 0. The populations overlap but are not copies of one another.
  const double v = static_cast<double>(voxel) + 7.0 * subject;
  // Each term vanishes at t = 0, so every curve starts at exactly 100 and the first time point
  // carries no variance between voxels.
  return 100.0 + (v * 0.9) * std::sin(0.8 * t) + std::fmod(v * 3.7, 5.0) * t + (static_cast<int>(v) % 3) * (t % 2);
}

std::string ReadText(const std::string& path)
{
  // Binary mode keeps line ends as they are on disk, so the exact comparisons with "\n" hold on
  // every platform. A file that cannot be opened yields an empty string rather than an error.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// One subject folder: a 4 x 3 x 2 series of the given length and a label
// image whose voxel v carries labelOf(v).
void WriteSubject(const std::string& root, const std::string& name, int subject, unsigned int timePoints,
                  const std::function<float(std::size_t)>& labelOf)
{
  // The folder must exist before the images are written. The ASSERT macros need a function
  // returning void, and a failure in one leaves only this helper, not the calling test.
  fs::create_directories(root + "/" + name);
  ASSERT_TRUE(WriteImageFile(perfusion_testing::MakeSeries(4, 3, 2, timePoints,
                                                           [subject](std::size_t v, unsigned int t)
                                                           { return Curve(subject, v, t); }),
                             root + "/" + name + "/" + name + "_perf.nii.gz"));
  ASSERT_TRUE(WriteImageFile(MakeLabel(4, 3, 2, labelOf), root + "/" + name + "/" + name + "_label.nii.gz"));
}

float RegionOfMostVoxels(std::size_t v)
{
  // Leaves out voxels 4, 9, 14 and 19 of the 24, so 20 voxels carry label 1. The loading test
  // relies on that number as its row count.
  return v % 5 == 4 ? 2.0f : 1.0f;
}

// Three subjects of six time points; the last one has an empty region.
std::string MakePopulation(unsigned int timePoints = 6)
{
  const std::string root = tevra_testing::MakeScratchDir("population");
  // Only label 1 counts as region. S1 brings 20 voxels, S2 the 12 voxels of the slice z = 0, and
  // S3, labelled 2 throughout, brings none, so the training data have 32 rows.
  WriteSubject(root, "S1", 0, timePoints, RegionOfMostVoxels);
  WriteSubject(root, "S2", 1, timePoints, [](std::size_t v) { return v < 12 ? 1.0f : 0.0f; });
  WriteSubject(root, "S3", 2, timePoints, [](std::size_t) { return 2.0f; });
  return root;
}

// Brings the object to the state that training and application start from. The scan has to come
// first because LoadData works on the subjects it found; a result of 2 means that all were loaded.
void Load(PerfusionPCA& pca, const std::string& root)
{
  pca.SortValidSubjectsFromGivenDirectory(root);
  ASSERT_TRUE(pca.HasValidSubjects());
  std::string error;
  ASSERT_EQ(pca.LoadData(error), 2) << error;
}
} // namespace

TEST(PerfusionPCA, ScanFindsSubjectsWithASeriesAndALabelInByteOrder)
{
  const std::string root = tevra_testing::MakeScratchDir("scan");
  // S2 is created before S10 although S10 sorts first by bytes ('1' comes before '2'), so the
  // order expected below cannot come from the order of creation.
  for (const std::string name : { "S2", "S10", "S3", "S4", "S5" })
  {
    fs::create_directories(root + "/" + name);
  }
  for (const std::string file :
       { "S2/S2_label.nii.gz", "S2/S2_perf.nii.gz", "S10/a_Segmentation.nii", "S10/x_PERF.nii", "S10/z_perf.hdr",
         "S3/S3_perf.nii.gz", "S4/S4_label.nii.gz", "S4/S4_perf.NII", "S5/S5_label_perf.nii.gz", "S5/S5_perf.mha" })
  {
    // One letter is enough content, because the scan judges files by their names and does not read
    // them as images.
    std::ofstream(root + "/" + file) << "x";
  }
  // A series lying directly in the root belongs to no subject folder. It must show up neither
  // among the valid subjects nor among those left out.
  std::ofstream(root + "/loose_perf.nii.gz") << "x";

  PerfusionPCA pca;
  pca.SortValidSubjectsFromGivenDirectory(root);
  // S3 lacks a label, S4's series has an extension in capitals, S5's only
  // series candidate names a label too and its other file is no NIfTI.
  ASSERT_EQ(pca.m_ValidSubjects.size(), 2u);
  EXPECT_EQ(pca.m_ValidSubjects[0].at(TEVRA::SUDOID), "S10");
  EXPECT_EQ(pca.m_ValidSubjects[0].at(TEVRA::SEG), root + "/S10/a_Segmentation.nii");
  EXPECT_EQ(pca.m_ValidSubjects[0].at(TEVRA::PERFUSION), root + "/S10/z_perf.hdr"); // the last match wins
  EXPECT_EQ(pca.m_ValidSubjects[1].at(TEVRA::SUDOID), "S2");
  EXPECT_EQ(pca.m_ValidSubjects[1].at(TEVRA::PERFUSION), root + "/S2/S2_perf.nii.gz");
  EXPECT_EQ(pca.m_ValidSubjects[1].at(TEVRA::SEG), root + "/S2/S2_label.nii.gz");
  // The others are kept with what they lack.
  EXPECT_EQ(pca.m_LeftOutSubjects, (std::vector<std::pair<std::string, std::string>>{
                                     { "S3", "no label image" },
                                     { "S4", "no perfusion series" },
                                     { "S5", "no perfusion series" } }));

  // A second scan appends.
  pca.SortValidSubjectsFromGivenDirectory(root);
  // The two subjects found twice give four entries, so an object meant for a new folder should not
  // be one that has already scanned another.
  EXPECT_EQ(pca.m_ValidSubjects.size(), 4u);

  PerfusionPCA empty;
  // The folder S3 used as root holds a file but no subfolders, so there is nothing that could be a
  // subject.
  empty.SortValidSubjectsFromGivenDirectory(root + "/S3");
  EXPECT_FALSE(empty.HasValidSubjects());
}

TEST(PerfusionPCA, RegionCurvesHoldTheSeriesValuesOfLabelOneVoxelsInScanOrder)
{
  // Each value tells its own origin: voxel 4 at time 3 is 4 * 10 + 3 + 0.25 = 43.25. Quarters are
  // exact in float, so passing through the float image loses nothing and the curves can be
  // compared exactly.
  auto series =
    perfusion_testing::MakeSeries(3, 2, 2, 4, [](std::size_t v, unsigned int t) { return v * 10.0 + t + 0.25; });
  auto label = MakeLabel(3, 2, 2,
                         [](std::size_t v)
                         {
                           // Label 1 stands at voxels 1, 4 and 10. The last entry, 1.0001, shows
                           // that the label is matched exactly and not rounded. Voxel 10 is 1 + 3
                           // * (1 + 2 * 1) on the 3 x 2 x 2 grid, hence index (1, 1, 1).
                           const float values[] = { 0, 1, 2, 4, 1, 0, 0, 0, 0, 0, 1, 1.0001f };
                           return values[v];
                         });
  PerfusionPCA::IndexList indices;
  const auto curves = PerfusionPCA::LoadRegionPerfusionCurves(label, series, indices);
  // Row r of the curves and entry r of the indices describe the same voxel. These must be three
  // long before the element checks below may index them.
  ASSERT_EQ(indices.size(), 3u);
  EXPECT_EQ(indices[0], (itk::Index<3>{ { 1, 0, 0 } }));
  EXPECT_EQ(indices[1], (itk::Index<3>{ { 1, 1, 0 } }));
  EXPECT_EQ(indices[2], (itk::Index<3>{ { 1, 1, 1 } }));
  ASSERT_EQ(curves.Rows(), 3u);
  ASSERT_EQ(curves.Cols(), 4u);
  EXPECT_DOUBLE_EQ(curves(0, 0), 10.25);
  EXPECT_DOUBLE_EQ(curves(1, 3), 43.25);
  EXPECT_DOUBLE_EQ(curves(2, 2), 102.25);

  // A region without voxels is a valid result with zero rows, not an error; the population's S3
  // depends on this.
  PerfusionPCA::IndexList none;
  EXPECT_EQ(
    PerfusionPCA::LoadRegionPerfusionCurves(MakeLabel(3, 2, 2, [](std::size_t) { return 0.0f; }), series, none).Rows(),
    0u);
  EXPECT_TRUE(none.empty());

  // A label image on another grid would address voxels outside the series.
  PerfusionPCA::IndexList refused;
  EXPECT_THROW(
    PerfusionPCA::LoadRegionPerfusionCurves(MakeLabel(4, 2, 2, [](std::size_t) { return 1.0f; }), series, refused),
    std::invalid_argument);
}

TEST(PerfusionPCA, LoadingRefusesAnotherNumberOfTimePointsOrAnotherGrid)
{
  const std::string root = tevra_testing::MakeScratchDir("mixed");
  WriteSubject(root, "A", 0, 6, RegionOfMostVoxels);
  WriteSubject(root, "B", 1, 5, RegionOfMostVoxels);
  PerfusionPCA pca;
  pca.SortValidSubjectsFromGivenDirectory(root);
  std::string error;
  // LoadData returns 1 for series or labels that do not fit together and puts the path of the file
  // to check into its argument, while the full explanation goes to m_ErrorMessage.
  EXPECT_EQ(pca.LoadData(error), 1);
  // One against one: no count is the norm, both are named.
  EXPECT_EQ(error, root + "/B/B_perf.nii.gz");
  EXPECT_EQ(pca.m_ErrorMessage, "The perfusion series do not all have the same number of time points: subject 'A' ('" +
                                  root + "/A/A_perf.nii.gz') has 6, subject 'B' ('" + root +
                                  "/B/B_perf.nii.gz') has 5.");
  ASSERT_EQ(pca.m_PerfusionData.size(), 1u); // the first subject stays loaded
  EXPECT_EQ(pca.m_NumberOfTimePoints, 6u);
  EXPECT_EQ(pca.m_PerfusionData.at(0).second.Cols(), 6u);
  EXPECT_EQ(pca.m_PerfusionData.at(0).second.Rows(), 20u);

  // The short series is the first subject's: it is the one named, not the
  // second subject where the difference shows.
  const std::string shortFirst = tevra_testing::MakeScratchDir("short");
  WriteSubject(shortFirst, "A", 0, 5, RegionOfMostVoxels);
  // Three subjects with six time points form a majority against A with five. They share the same
  // curves, which does no harm since only the length matters here.
  for (const char* name : { "B", "C", "D" })
    WriteSubject(shortFirst, name, 1, 6, RegionOfMostVoxels);
  PerfusionPCA blamed;
  blamed.SortValidSubjectsFromGivenDirectory(shortFirst);
  std::string blamedError;
  EXPECT_EQ(blamed.LoadData(blamedError), 1);
  EXPECT_EQ(blamedError, shortFirst + "/A/A_perf.nii.gz");
  EXPECT_EQ(blamed.m_ErrorMessage, "The perfusion series do not all have the same number of time points: subject 'A' "
                                   "('" + shortFirst + "/A/A_perf.nii.gz') has 5, while the other 3 subjects have 6.");

  // A label image on another grid is named as such, not as a time-point
  // difference, and the label image is the file to check.
  const std::string other = tevra_testing::MakeScratchDir("grid");
  WriteSubject(other, "A", 0, 6, RegionOfMostVoxels);
  // Overwrites the fitting label image that WriteSubject has just stored with one of three slices
  // instead of two.
  ASSERT_TRUE(WriteImageFile(MakeLabel(4, 3, 3, [](std::size_t) { return 1.0f; }), other + "/A/A_label.nii.gz"));
  PerfusionPCA grid;
  grid.SortValidSubjectsFromGivenDirectory(other);
  std::string gridError;
  EXPECT_EQ(grid.LoadData(gridError), 1);
  EXPECT_EQ(gridError, other + "/A/A_label.nii.gz");
  EXPECT_EQ(grid.m_ErrorMessage, "The label image '" + other + "/A/A_label.nii.gz' of subject 'A' has 4 x 3 x 3 "
                                 "voxels, so it does not lie on the grid of its perfusion series '" + other +
                                 "/A/A_perf.nii.gz' (4 x 3 x 2 voxels).");
  EXPECT_TRUE(grid.m_PerfusionData.empty());
}

TEST(PerfusionPCA, NumberOfComponentsFollowsTheFixedCountOrTheThreshold)
{
  // A negative value in fixed or threshold is a mark for this table; with -1 or a negative
  // threshold respectively, the setter is not called at all. A fixed count of -3 does reach the
  // setter and must give 0 components.
  struct Case
  {
    const char* name;
    int fixed;       // -1: none
    float threshold; // < 0: none
    std::vector<double> cumulative;
    int expected;
  };
  // Thresholds are percentages while the cumulative variances are fractions. For 90, the values
  // 0.62 and 0.85 stay below 0.9 and 0.93 is the first above it, so three components are needed.
  // If none exceeds the threshold, all are taken; a fixed count is capped at the number of values.
  const std::vector<Case> cases = {
    { "threshold 90", -1, 90, { 0.62, 0.85, 0.93, 0.97, 1.0 }, 3 },
    { "a value equal to the threshold does not exceed it", -1, 85, { 0.85, 0.95 }, 2 },
    { "no value exceeds the threshold", -1, 100, { 0.5, 1.0 }, 2 },
    { "no variance values", -1, 90, {}, 0 },
    { "fixed count wins over a threshold", 2, 10, { 0.62, 0.85, 0.93, 0.97, 1.0 }, 2 },
    { "fixed count beyond the time points", 9, -1, { 0.62, 0.85, 1.0 }, 3 },
    { "negative fixed count", -3, -1, { 0.62, 1.0 }, 0 },
    { "neither", -1, -1, { 0.62, 1.0 }, 0 },
  };
  for (const auto& c : cases)
  {
    // A new object for each case, because a count or threshold set earlier would otherwise carry
    // over into the next one.
    PerfusionPCA pca;
    if (c.fixed != -1)
    {
      pca.SetNumberOfPCs(c.fixed);
    }
    if (c.threshold >= 0)
    {
      pca.SetVarianceThreshold(c.threshold);
    }
    auto values = vtkSmartPointer<vtkDoubleArray>::New();
    for (double v : c.cumulative)
    {
      values->InsertNextValue(v);
    }
    EXPECT_EQ(pca.DetermineNumberOfPCs(values), c.expected) << c.name;
  }
}

TEST(PerfusionPCA, ColumnWiseScalingSpansZeroTo255AndGivesZeroWithoutRange)
{
  // Column 0 runs from -2 to 2, so the value 0 maps to (0 + 2) / 4 * 255 = 127.5. Column 1 is
  // constant; its range of 0 cannot be divided by, and the result has to be 0 instead of NaN.
  itk::VariableSizeMatrix<double> matrix(3, 2);
  matrix(0, 0) = -2;
  matrix(1, 0) = 2;
  matrix(2, 0) = 0;
  matrix(0, 1) = 5;
  matrix(1, 1) = 5;
  matrix(2, 1) = 5;
  const auto scaled = PerfusionPCA::ColumnWiseScaling(matrix);
  EXPECT_DOUBLE_EQ(scaled(0, 0), 0);
  EXPECT_DOUBLE_EQ(scaled(1, 0), 255);
  EXPECT_DOUBLE_EQ(scaled(2, 0), 127.5);
  for (unsigned int r = 0; r < 3; ++r)
  {
    EXPECT_EQ(scaled(r, 1), 0.0);
  }
  EXPECT_DOUBLE_EQ(matrix(1, 0), 2); // the input is untouched
  // Without rows there is no minimum or maximum to take, yet the call must return an empty matrix,
  // as happens for a subject with an empty region.
  EXPECT_EQ(PerfusionPCA::ColumnWiseScaling(itk::VariableSizeMatrix<double>(0, 3)).Rows(), 0u);
}

TEST(PerfusionPCA, ParameterFilesAreWrittenInTheirExactForm)
{
  const std::string folder = tevra_testing::MakeScratchDir("files");
  auto values = vtkSmartPointer<vtkDoubleArray>::New();
  for (double v : { 0.25, 1.0, -12.0 })
  {
    values->InsertNextValue(v);
  }
  ASSERT_TRUE(PerfusionPCA::WritevtkArray(values, folder + "/v.csv"));
  EXPECT_EQ(ReadText(folder + "/v.csv"), "0.250000\n1.000000\n-12.000000\n");
  // The writer does not create a missing folder; it reports the failure through its return value.
  EXPECT_FALSE(PerfusionPCA::WritevtkArray(values, folder + "/missing/v.csv"));

  // Two voxels whose curves average to 12.5, 13, 11.25.
  const std::string root = tevra_testing::MakeScratchDir("mean");
  fs::create_directories(root + "/S1");
  ASSERT_TRUE(WriteImageFile(perfusion_testing::MakeSeries(2, 1, 1, 3,
                                                           [](std::size_t v, unsigned int t)
                                                           {
                                                             const double mean[] = { 12.5, 13, 11.25 };
                                                             const double step[] = { 1.5, -2, 0.75 };
                                                             // The two voxels lie at equal distances on either
                                                             // side of the mean: at time 0 they hold 14 and 11,
                                                             // which average to 12.5. The steps cancel at each
                                                             // time point, so the mean file can be compared as
                                                             // exact text.
                                                             return mean[t] + (v == 0 ? step[t] : -step[t]);
                                                           }),
                             root + "/S1/S1_perf.nii.gz"));
  ASSERT_TRUE(WriteImageFile(MakeLabel(2, 1, 1, [](std::size_t) { return 1.0f; }), root + "/S1/S1_label.nii.gz"));
  PerfusionPCA pca;
  Load(pca, root);
  pca.SetNumberOfPCs(1);
  // This request makes training write PCA_Data.csv as well, which is checked below; without it
  // that file is not created.
  pca.RequestPerfusionDataWholePopulation(true);
  const std::string out = tevra_testing::MakeScratchDir("meanout");
  ASSERT_TRUE(pca.TrainNewPerfusionModel(out)) << pca.m_ErrorMessage;
  // The mean line ends with a comma before the line break, unlike the lines of the two matrix
  // files, which the pattern below requires to end in a digit.
  EXPECT_EQ(ReadText(out + "/Mean_PERF.csv"), "12.500000,13.000000,11.250000,\n");
  // Two points explain all the variance on the first component.
  EXPECT_EQ(ReadText(out + "/PCCumulativeVariance.csv"), "1.000000\n1.000000\n1.000000\n");
  const std::regex number("-?[0-9]+\\.[0-9]{6}");
  const std::regex line3("(-?[0-9]+\\.[0-9]{6},){2}-?[0-9]+\\.[0-9]{6}");
  for (const std::string file : { "PCA_PERF.csv", "PCA_Data.csv" })
  {
    std::istringstream lines(ReadText(out + "/" + file));
    std::string line;
    int count = 0;
    while (std::getline(lines, line))
    {
      EXPECT_TRUE(std::regex_match(line, line3)) << file << ": " << line;
      ++count;
    }
    // PCA_PERF.csv has one line per component, three for three time points, whereas PCA_Data.csv
    // has one line per region voxel, here two.
    EXPECT_EQ(count, file == std::string("PCA_PERF.csv") ? 3 : 2) << file;
    EXPECT_EQ(ReadText(out + "/" + file).back(), '\n');
  }
  // The two scores on the first component are opposite: images 0 and 255.
  auto image = ReadImage<Volume>(out + "/S1_PCA_0.nii.gz");
  ASSERT_TRUE(image);
  // The sign of a principal component is arbitrary, so either voxel may be the one at 255. The sum
  // holds both ways.
  EXPECT_EQ(image->GetPixel({ { 0, 0, 0 } }) + image->GetPixel({ { 1, 0, 0 } }), 255.0f);
  EXPECT_FALSE(fs::exists(out + "/S1_PCA_1.nii.gz"));
}

TEST(PerfusionPCA, TrainingThenApplyingOnTheSameDataGivesTheSameComponentImages)
{
  const std::string root = MakePopulation();
  PerfusionPCA training;
  Load(training, root);
  training.SetVarianceThreshold(90);
  const std::string model = tevra_testing::MakeScratchDir("model");
  ASSERT_TRUE(training.TrainNewPerfusionModel(model)) << training.m_ErrorMessage;
  const int count = training.m_NumberOfPCs;
  // The threshold decides the count, so only its bounds are fixed here: at least one component and
  // no more than the six time points.
  ASSERT_GE(count, 1);
  ASSERT_LE(count, 6);
  EXPECT_FALSE(fs::exists(model + "/PCA_Data.csv"));
  for (const std::string file : { "PCA_PERF.csv", "Mean_PERF.csv", "PCCumulativeVariance.csv" })
  {
    EXPECT_TRUE(fs::exists(model + "/" + file)) << file;
  }

  PerfusionPCA applying;
  Load(applying, root);
  // The count is not taken over from training. The same threshold, applied to the stored
  // cumulative variances, has to lead to the same number again.
  applying.SetVarianceThreshold(90);
  const std::string out = tevra_testing::MakeScratchDir("applied");
  // A result of 2 means success. The other results, 1 for a model of another length and 0 for a
  // damaged one, are covered by the test on refused models.
  ASSERT_EQ(applying.ApplyExistingPCAModel(out, model), 2) << applying.m_ErrorMessage;
  EXPECT_EQ(applying.m_NumberOfPCs, count);

  for (const std::string subject : { "S1", "S2", "S3" })
  {
    for (int i = 0; i < count; ++i)
    {
      const std::string name = subject + "_PCA_" + std::to_string(i) + ".nii.gz";
      auto trained = ReadImage<Volume>(model + "/" + name);
      auto applied = ReadImage<Volume>(out + "/" + name);
      ASSERT_TRUE(trained && applied) << name;
      std::size_t zeroImagesVoxels = 0;
      // The extremes start at the opposite ends of the 0 to 255 range, so the first region voxels
      // replace them.
      float minimum = 255;
      float maximum = 0;
      const std::size_t voxels = trained->GetLargestPossibleRegion().GetNumberOfPixels();
      for (std::size_t v = 0; v < voxels; ++v)
      {
        const float a = trained->GetBufferPointer()[v];
        // The applied model has passed through text with six decimals, so the images agree closely
        // but not bit for bit.
        EXPECT_NEAR(a, applied->GetBufferPointer()[v], 1e-3) << name << " voxel " << v;
        // Repeats the label rules of MakePopulation and must be changed together with them. S3 is
        // never in the region, as all its voxels carry label 2.
        const bool inRegion = subject == "S1" ? v % 5 != 4 : (subject == "S2" && v < 12);
        if (subject == "S3")
        {
          // Counts the voxels visited for S3, whatever their value; that each of them is zero is
          // checked by the branch for voxels outside the region.
          ++zeroImagesVoxels;
        }
        if (!inRegion)
        {
          EXPECT_EQ(a, 0.0f) << name << " voxel " << v;
        }
        else
        {
          minimum = std::min(minimum, a);
          maximum = std::max(maximum, a);
        }
      }
      if (subject == "S3")
      {
        EXPECT_EQ(zeroImagesVoxels, 24u); // an empty region gives an all-zero image
      }
      else
      {
        // Every subject's scores are scaled on their own.
        EXPECT_EQ(minimum, 0.0f) << name;
        EXPECT_EQ(maximum, 255.0f) << name;
      }
    }
    EXPECT_FALSE(fs::exists(out + "/" + subject + "_PCA_" + std::to_string(count) + ".nii.gz"));
  }
}

TEST(PerfusionPCA, FixedCountGivesThatManyImagesAndNoCountNone)
{
  const std::string root = MakePopulation();
  PerfusionPCA fixed;
  Load(fixed, root);
  fixed.SetNumberOfPCs(2);
  const std::string out = tevra_testing::MakeScratchDir("fixed");
  ASSERT_TRUE(fixed.TrainNewPerfusionModel(out));
  // Component images are numbered from 0, so a count of 2 gives _PCA_0 and _PCA_1, and _PCA_2 must
  // be absent.
  EXPECT_TRUE(fs::exists(out + "/S2_PCA_1.nii.gz"));
  EXPECT_FALSE(fs::exists(out + "/S2_PCA_2.nii.gz"));
  auto image = ReadImage<Volume>(out + "/S1_PCA_1.nii.gz");
  auto series = ReadImage<Series>(root + "/S1/S1_perf.nii.gz");
  ASSERT_TRUE(image && series);
  EXPECT_EQ(image->GetLargestPossibleRegion().GetSize()[2], 2u);

  // A count beyond the six time points gives six images.
  PerfusionPCA many;
  Load(many, root);
  many.SetNumberOfPCs(40);
  const std::string manyOut = tevra_testing::MakeScratchDir("many");
  ASSERT_TRUE(many.TrainNewPerfusionModel(manyOut));
  EXPECT_TRUE(fs::exists(manyOut + "/S1_PCA_5.nii.gz"));
  EXPECT_FALSE(fs::exists(manyOut + "/S1_PCA_6.nii.gz"));

  // With neither a count nor a threshold, zero components are chosen. Training still succeeds and
  // stores the model; only the component images are missing.
  PerfusionPCA none;
  Load(none, root);
  const std::string noneOut = tevra_testing::MakeScratchDir("none");
  ASSERT_TRUE(none.TrainNewPerfusionModel(noneOut));
  EXPECT_TRUE(fs::exists(noneOut + "/PCA_PERF.csv"));
  EXPECT_FALSE(fs::exists(noneOut + "/S1_PCA_0.nii.gz"));
}

TEST(PerfusionPCA, ApplicationRefusesAModelOfAnotherLengthOrADamagedModel)
{
  const std::string root = MakePopulation();
  PerfusionPCA training;
  Load(training, root);
  training.SetNumberOfPCs(2);
  const std::string model = tevra_testing::MakeScratchDir("model6");
  ASSERT_TRUE(training.TrainNewPerfusionModel(model));

  PerfusionPCA shorter;
  Load(shorter, MakePopulation(5));
  shorter.SetNumberOfPCs(2);
  const std::string out = tevra_testing::MakeScratchDir("out5");
  // Series of five time points cannot be projected on components of length six. The output folder
  // must stay empty, so the lengths have to be compared before anything is written.
  EXPECT_EQ(shorter.ApplyExistingPCAModel(out, model), 1);
  EXPECT_TRUE(fs::is_empty(out));

  struct Damage
  {
    const char* file;
    // Receives the intact text of the file and returns the damaged one.
    std::function<std::string(std::string)> change;
  };
  // The first three changes each remove something: the last number of the last matrix line, the
  // last mean, or the last variance line. For the means the search starts at size - 3 to step over
  // the closing comma, so "1,2,3,\n" becomes "1,2,\n". The fourth keeps the number of values but
  // puts a nan in first place, so counting alone would not notice it.
  const std::vector<Damage> damages = {
    { "PCA_PERF.csv", [](std::string text) { return text.substr(0, text.rfind(',')) + "\n"; } }, // short last line
    { "Mean_PERF.csv", [](std::string text) { return text.substr(0, text.rfind(',', text.size() - 3)) + ",\n"; } },
    { "PCCumulativeVariance.csv",
      [](std::string text) { return text.substr(0, text.rfind('\n', text.size() - 2) + 1); } },
    { "Mean_PERF.csv", [](std::string text) { return "nan," + text.substr(text.find(',') + 1); } },
  };
  for (const auto& damage : damages)
  {
    const std::string damaged = tevra_testing::MakeScratchDir("damaged");
    for (const std::string file : { "PCA_PERF.csv", "Mean_PERF.csv", "PCCumulativeVariance.csv" })
    {
      const std::string text = ReadText(model + "/" + file);
      // Only the file under test is changed and the other two are copied as they are, so the error
      // message has to name exactly that file.
      std::ofstream(damaged + "/" + file, std::ios::binary) << (file == damage.file ? damage.change(text) : text);
    }
    PerfusionPCA applying;
    Load(applying, root);
    applying.SetNumberOfPCs(2);
    const std::string damagedOut = tevra_testing::MakeScratchDir("damagedout");
    EXPECT_EQ(applying.ApplyExistingPCAModel(damagedOut, damaged), 0) << damage.file;
    EXPECT_NE(applying.m_ErrorMessage.find(damage.file), std::string::npos) << applying.m_ErrorMessage;
    EXPECT_TRUE(fs::is_empty(damagedOut)) << damage.file;
  }
}

TEST(PerfusionPCA, TrainingReportsFailureWhenParameterFilesCannotBeWrittenOrThereIsNoRegion)
{
  const std::string root = MakePopulation();
  PerfusionPCA pca;
  Load(pca, root);
  pca.SetNumberOfPCs(1);
  // A regular file takes the place where a folder would be needed, so no output folder can exist
  // below it, whatever the user's access rights are.
  const std::string blocker = tevra_testing::MakeScratchDir("blocked") + "/file";
  std::ofstream(blocker) << "x";
  EXPECT_FALSE(pca.TrainNewPerfusionModel(blocker + "/out"));
  EXPECT_NE(pca.m_ErrorMessage.find("PCA_PERF.csv"), std::string::npos) << pca.m_ErrorMessage;

  const std::string empty = tevra_testing::MakeScratchDir("noregion");
  // Loading succeeds even though no voxel has label 1. The failure belongs to training, which has
  // no curve at all to work on, while a single empty subject among others is accepted.
  WriteSubject(empty, "S1", 0, 6, [](std::size_t) { return 0.0f; });
  PerfusionPCA noRegion;
  Load(noRegion, empty);
  noRegion.SetNumberOfPCs(1);
  const std::string out = tevra_testing::MakeScratchDir("noregionout");
  EXPECT_FALSE(noRegion.TrainNewPerfusionModel(out));
  EXPECT_FALSE(noRegion.m_ErrorMessage.empty());
}
