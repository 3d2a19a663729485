#include "RecurrenceEstimator.h"

#include "GlioblastomaTestImages.h"
#include "ScratchHome.h"
#include "TevraGlobals.h"

#include <itkImageFileWriter.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <opencv2/ml.hpp>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <sstream>

// The infiltration estimator end to end on three small synthetic subjects: a tumour core in the
// middle, edema around it, a near region hugging the core and a far region further out. Every
// image encodes the voxel's distance from the core and its position, so near and far voxels differ.
namespace
{
using namespace glioblastoma_testing;
using Subject = RecurrenceEstimator::Subject;

constexpr Index3 Size{16, 16, 9};
constexpr int TimePoints = 45;

double Radius(const Index3& index, const Index3& centre)
{
  double squared = 0;
  for (int d = 0; d < 3; ++d)
  {
    squared += static_cast<double>((index[d] - centre[d]) * (index[d] - centre[d]));
  }
  return std::sqrt(squared);
}

Image3::Pointer ImageOf(const std::function<float(const Index3&)>& value)
{
  auto image = MakeImage(Size);
  for (itk::ImageRegionIteratorWithIndex<Image3> it(image, image->GetBufferedRegion()); !it.IsAtEnd(); ++it)
  {
    const auto index = it.GetIndex();
    it.Set(value({index[0], index[1], index[2]}));
  }
  return image;
}

std::string WriteSeries(const std::string& folder, const Index3& centre)
{
  auto series = Image4::New();
  Image4::SizeType size{{static_cast<itk::SizeValueType>(Size[0]), static_cast<itk::SizeValueType>(Size[1]),
                         static_cast<itk::SizeValueType>(Size[2]), TimePoints}};
  series->SetRegions(size);
  series->Allocate(true);
  for (itk::ImageRegionIteratorWithIndex<Image4> it(series, series->GetBufferedRegion()); !it.IsAtEnd(); ++it)
  {
    const auto index = it.GetIndex();
    const Index3 voxel{index[0], index[1], index[2]};
    const double r = Radius(voxel, centre);
    const double t = static_cast<double>(index[3]);
    // A bolus whose height falls with the distance from the core, plus a position pattern.
    it.Set(static_cast<float>(100.0 + (90.0 - 9.0 * r) * std::exp(-(t - 15.0) * (t - 15.0) / 30.0) +
                              static_cast<double>((index[0] * 7 + index[1] * 3 + index[2] * 11 + index[3]) % 5)));
  }
  const std::string path = folder + "/perfusion.nii.gz";
  auto writer = itk::ImageFileWriter<Image4>::New();
  writer->SetInput(series);
  writer->SetFileName(path);
  writer->Update();
  return path;
}

// One subject folder; the core is centred at centre.
Subject MakeSubject(const std::string& root, const std::string& id, const Index3& centre)
{
  const std::string folder = root + "/" + id;
  ::mkdir(folder.c_str(), 0700);
  Subject subject;
  subject[TEVRA::SUDOID] = id;
  const auto r = [centre](const Index3& index) { return Radius(index, centre); };
  subject[TEVRA::SEG] = WriteNifti(ImageOf([&](const Index3& i) -> float {
                                     const double d = r(i);
                                     return d <= 1.0 ? 4.0f : d <= 2.0 ? 1.0f : d <= 6.0 ? 2.0f : 0.0f;
                                   }),
                                   folder, "seg.nii.gz");
  subject[TEVRA::NEAR] =
    WriteNifti(ImageOf([&](const Index3& i) -> float { return r(i) > 2.0 && r(i) <= 3.2 ? 1.0f : 0.0f; }), folder,
               "near.nii.gz");
  subject[TEVRA::FAR] =
    WriteNifti(ImageOf([&](const Index3& i) -> float { return r(i) > 5.0 && r(i) <= 7.0 ? 1.0f : 0.0f; }), folder,
               "far.nii.gz");
  const std::vector<std::pair<TEVRA::ImageModalityType, double>> scans{
    {TEVRA::T1, 1.0},     {TEVRA::T1Gd, -2.0},   {TEVRA::T2, 3.0},      {TEVRA::FLAIR, -4.0},
    {TEVRA::DTI_AX, 5.0}, {TEVRA::DTI_FA, -6.0}, {TEVRA::DTI_RAD, 7.0}, {TEVRA::DTI_TR, -8.0}};
  for (const auto& [modality, slope] : scans)
  {
    subject[modality] = WriteNifti(ImageOf([&](const Index3& i) -> float {
                                     return static_cast<float>(500.0 + slope * 10.0 * r(i) +
                                                               static_cast<double>((i[0] + 2 * i[1] + 3 * i[2]) % 7));
                                   }),
                                   folder, std::string(ImageModalityNames[modality]) + ".nii.gz");
  }
  subject[TEVRA::PERFUSION] = WriteSeries(folder, centre);
  return subject;
}

std::vector<std::vector<double>> ReadCsv(const std::string& path)
{
  std::vector<std::vector<double>> rows;
  std::istringstream lines(tevra_testing::ReadTextFile(path));
  std::string line;
  while (std::getline(lines, line))
  {
    std::vector<double> row;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, ','))
    {
      row.push_back(std::stod(cell));
    }
    rows.push_back(row);
  }
  return rows;
}

bool Exists(const std::string& path)
{
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0;
}

class RecurrenceEstimatorTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    ::mkdir(settingsFolder.c_str(), 0700);
    ::mkdir(versionFolder.c_str(), 0700);
    root = new std::string(tevra_testing::MakeScratchDir("recurrence"));
    subjects = new std::vector<Subject>{MakeSubject(*root, "S01", {8, 8, 4}), MakeSubject(*root, "S02", {7, 8, 4}),
                                        MakeSubject(*root, "S03", {8, 7, 5})};
  }
  static void TearDownTestSuite()
  {
    delete subjects;
    delete root;
  }

  static std::string* root;
  static std::vector<Subject>* subjects;
};
std::string* RecurrenceEstimatorTest::root = nullptr;
std::vector<Subject>* RecurrenceEstimatorTest::subjects = nullptr;

TEST_F(RecurrenceEstimatorTest, TrainingWritesTheModelFolder)
{
  const std::string model = tevra_testing::MakeScratchDir("model");
  RecurrenceEstimator estimator;
  ASSERT_TRUE(estimator.TrainNewModelOnGivenData(*subjects, model, true, true, true, true));

  // The z-score parameters: one line of 14 values; the deviation of every feature is positive.
  const auto means = ReadCsv(model + "/Recurrence_ZScore_Mean.csv");
  const auto deviations = ReadCsv(model + "/Recurrence_ZScore_Std.csv");
  ASSERT_EQ(means.size(), 1u);
  ASSERT_EQ(deviations.size(), 1u);
  EXPECT_EQ(means[0].size(), 14u);
  ASSERT_EQ(deviations[0].size(), 14u);
  for (double deviation : deviations[0])
  {
    EXPECT_GT(deviation, 0.0);
  }
  // The perfusion scores are centred: their means are 0 up to rounding.
  for (int component = 0; component < 5; ++component)
  {
    EXPECT_NEAR(means[0][component], 0.0, 1e-6);
  }
  // The 45-point reduction and its mean curve: the bolus peaks at time point 15.
  const auto axes = ReadCsv(model + "/Recurrence_COEF.csv");
  ASSERT_EQ(axes.size(), 45u);
  EXPECT_EQ(axes[0].size(), 45u);
  const auto meanCurve = ReadCsv(model + "/Recurrence_MR.csv");
  ASSERT_EQ(meanCurve.size(), 1u);
  ASSERT_EQ(meanCurve[0].size(), 45u);
  EXPECT_GT(meanCurve[0][15], meanCurve[0][0] + 10.0);
  // The writer of the model files puts a reserved 0 before the four choices.
  EXPECT_EQ(tevra_testing::ReadTextFile(model + "/Recurrence_SVM_Modalities.csv"), "0,1,1,1,1,0,0\n");

  // The classifier is an RBF SVM on the 14 features that tells the regions apart.
  const auto svm = cv::ml::SVM::load(model + "/Recurrence_SVM_Model.xml");
  ASSERT_TRUE(svm->isTrained());
  EXPECT_EQ(svm->getVarCount(), 14);
  EXPECT_EQ(svm->getKernelType(), cv::ml::SVM::RBF);

  // The files the application's model-folder check asks for are all there.
  for (const char* name : {"/Recurrence_COEF.csv", "/Recurrence_MR.csv", "/Recurrence_SVM_Model.xml",
                           "/Recurrence_ZScore_Mean.csv", "/Recurrence_ZScore_Std.csv"})
  {
    EXPECT_TRUE(Exists(model + name)) << name;
  }
  EXPECT_FALSE(Exists(model + "/VERSION.yaml"));
  // Nothing of the run stays in the estimator.
  EXPECT_EQ(estimator.mFeatureScalingClass.m_ZScoreMean.Size(), 0u);
  EXPECT_EQ(estimator.mFeatureReductionClass.m_TransformationMatrix.rows(), 0u);
}

TEST_F(RecurrenceEstimatorTest, TrainingWithoutPerfusionWritesNoReduction)
{
  const std::string model = tevra_testing::MakeScratchDir("model");
  RecurrenceEstimator estimator;
  ASSERT_TRUE(estimator.TrainNewModelOnGivenData(*subjects, model, true, false, false, true));
  const auto means = ReadCsv(model + "/Recurrence_ZScore_Mean.csv");
  ASSERT_EQ(means.size(), 1u);
  EXPECT_EQ(means[0].size(), 5u);
  EXPECT_FALSE(Exists(model + "/Recurrence_COEF.csv"));
  EXPECT_FALSE(Exists(model + "/Recurrence_MR.csv"));
  EXPECT_EQ(tevra_testing::ReadTextFile(model + "/Recurrence_SVM_Modalities.csv"), "0,1,0,0,1,0,0\n");
  EXPECT_EQ(cv::ml::SVM::load(model + "/Recurrence_SVM_Model.xml")->getVarCount(), 5);
}

TEST_F(RecurrenceEstimatorTest, FeatureCountFollowsTheGroups)
{
  RecurrenceEstimator estimator;
  struct Case
  {
    bool t1, dti, perf, dist;
    int count;
  };
  for (Case c : {Case{true, true, true, true, 14}, Case{true, false, true, true, 10}, Case{false, false, false, true, 1},
                 Case{false, true, false, false, 4}})
  {
    EXPECT_EQ(estimator.GetFeatureVectorSize(c.t1, c.dti, c.perf, c.dist), c.count);
  }
}

TEST_F(RecurrenceEstimatorTest, BadTrainingInputIsLoggedAndRefused)
{
  const std::string bad = tevra_testing::MakeScratchDir("bad");
  tevra_testing::WriteTextFile(bad + "/garbage.nii.gz", "not an image");
  const std::string emptyMask = WriteNifti(MakeImage(Size), bad, "empty.nii.gz");
  struct Case
  {
    const char* name;
    TEVRA::ImageModalityType modality;
    std::string path;
    const char* logged;
  };
  const std::vector<Case> cases{
    {"missing near mask", TEVRA::NEAR, bad + "/absent.nii.gz",
     "Error in calculating the features for patient ID = S02. Error code : NEAR"},
    {"unreadable T1", TEVRA::T1, bad + "/garbage.nii.gz",
     "Error in calculating the features for patient ID = S02. Error code : T1"},
    {"3-D perfusion", TEVRA::PERFUSION, emptyMask, "Error in calculating the features for patient ID = S02"},
  };
  for (const auto& c : cases)
  {
    std::vector<Subject> input = *subjects;
    input[1][c.modality] = c.path;
    const std::string model = tevra_testing::MakeScratchDir("model");
    RecurrenceEstimator estimator;
    EXPECT_FALSE(estimator.TrainNewModelOnGivenData(input, model, true, true, true, true)) << c.name;
    EXPECT_NE(tevra_testing::ReadTextFile(dailyLogFile).find(c.logged), std::string::npos) << c.name;
    EXPECT_FALSE(Exists(model + "/Recurrence_ZScore_Mean.csv")) << c.name;
    EXPECT_FALSE(Exists(model + "/Recurrence_SVM_Model.xml")) << c.name;
  }

  // Without near (or far) voxels in any subject there is nothing to separate.
  for (TEVRA::ImageModalityType region : {TEVRA::NEAR, TEVRA::FAR})
  {
    std::vector<Subject> input = *subjects;
    for (auto& subject : input)
    {
      subject[region] = emptyMask;
    }
    const std::string model = tevra_testing::MakeScratchDir("model");
    RecurrenceEstimator estimator;
    EXPECT_FALSE(estimator.TrainNewModelOnGivenData(input, model, true, true, true, true));
    EXPECT_NE(tevra_testing::ReadTextFile(dailyLogFile)
                .find(std::string("the ") + (region == TEVRA::NEAR ? "near" : "far") + " regions of the subjects hold"),
              std::string::npos);
    EXPECT_FALSE(Exists(model + "/Recurrence_SVM_Model.xml"));
  }
}

TEST_F(RecurrenceEstimatorTest, AFarRegionSmallerThanTheNearOneIsKeptWhole)
{
  // Swapping the masks makes the far class the smaller one: no thinning, a model all the same.
  std::vector<Subject> input = *subjects;
  for (auto& subject : input)
  {
    std::swap(subject[TEVRA::NEAR], subject[TEVRA::FAR]);
  }
  const std::string model = tevra_testing::MakeScratchDir("model");
  RecurrenceEstimator estimator;
  ASSERT_TRUE(estimator.TrainNewModelOnGivenData(input, model, false, false, false, true));
  EXPECT_TRUE(cv::ml::SVM::load(model + "/Recurrence_SVM_Model.xml")->isTrained());
}
} // namespace
