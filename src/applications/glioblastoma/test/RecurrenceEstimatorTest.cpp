#include "RecurrenceEstimator.h"

#include "GlioblastomaTestImages.h"
#include "ImageReading.h"
#include "RunProgressRecord.h"
#include "ScratchHome.h"
#include "TevraGlobals.h"

#include <itkImageFileWriter.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <opencv2/ml.hpp>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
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

constexpr Index3 Size{ 16, 16, 9 };
constexpr int TimePoints = 45;

double Radius(const Index3& index, const Index3& centre)
{
  return Distance(index, centre);
}

Image3::Pointer ImageOf(const std::function<float(const Index3&)>& value)
{
  return glioblastoma_testing::ImageOf(Size, value);
}

// A bolus whose height falls with the distance from the core, plus a position pattern.
float PerfusionValue(const Index3& voxel, long timePoint, const Index3& centre)
{
  const double r = Radius(voxel, centre);
  const double t = static_cast<double>(timePoint);
  return static_cast<float>(100.0 + (90.0 - 9.0 * r) * std::exp(-(t - 15.0) * (t - 15.0) / 30.0) +
                            static_cast<double>((voxel[0] * 7 + voxel[1] * 3 + voxel[2] * 11 + timePoint) % 5));
}

std::string WriteSeries(const std::string& folder, const Index3& centre)
{
  return WritePerfusionSeries(folder, Size, TimePoints,
                              [&centre](const Index3& voxel, long timePoint)
                              { return PerfusionValue(voxel, timePoint, centre); });
}

// One subject folder; the core is centred at centre.
Subject MakeSubject(const std::string& root, const std::string& id, const Index3& centre)
{
  const std::string folder = root + "/" + id;
  ::mkdir(folder.c_str(), 0700);
  Subject subject;
  subject[TEVRA::SUDOID] = id;
  const auto r = [centre](const Index3& index) { return Radius(index, centre); };
  subject[TEVRA::SEG] = WriteNifti(ImageOf(
                                     [&](const Index3& i) -> float
                                     {
                                       const double d = r(i);
                                       return d <= 1.0 ? 4.0f : d <= 2.0 ? 1.0f : d <= 6.0 ? 2.0f : 0.0f;
                                     }),
                                   folder, "seg.nii.gz");
  subject[TEVRA::NEAR] = WriteNifti(
    ImageOf([&](const Index3& i) -> float { return r(i) > 2.0 && r(i) <= 3.2 ? 1.0f : 0.0f; }), folder, "near.nii.gz");
  subject[TEVRA::FAR] = WriteNifti(
    ImageOf([&](const Index3& i) -> float { return r(i) > 5.0 && r(i) <= 7.0 ? 1.0f : 0.0f; }), folder, "far.nii.gz");
  const std::vector<std::pair<TEVRA::ImageModalityType, double>> scans{
    { TEVRA::T1, 1.0 },     { TEVRA::T1Gd, -2.0 },   { TEVRA::T2, 3.0 },      { TEVRA::FLAIR, -4.0 },
    { TEVRA::DTI_AX, 5.0 }, { TEVRA::DTI_FA, -6.0 }, { TEVRA::DTI_RAD, 7.0 }, { TEVRA::DTI_TR, -8.0 }
  };
  for (const auto& [modality, slope] : scans)
  {
    subject[modality] = WriteNifti(ImageOf(
                                     [&](const Index3& i) -> float {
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
  struct stat info
  {
  };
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
    subjects = new std::vector<Subject>{ MakeSubject(*root, "S01", { 8, 8, 4 }), MakeSubject(*root, "S02", { 7, 8, 4 }),
                                         MakeSubject(*root, "S03", { 8, 7, 5 }) };
  }
  static void TearDownTestSuite()
  {
    delete subjects;
    delete root;
  }

  // A model trained on the three subjects with every group, made once.
  static const std::string& Model()
  {
    static const std::string folder = []
    {
      const std::string model = tevra_testing::MakeScratchDir("model");
      RecurrenceEstimator estimator;
      EXPECT_TRUE(estimator.TrainNewModelOnGivenData(*subjects, model, true, true, true, true));
      return model;
    }();
    return folder;
  }

  // A copy of the trained model with the named files left out and, when asked, a support-vector
  // table of one all-zero vector with coefficient 0: it scores every voxel -0.0896 (the bias).
  static std::string ModelCopy(const std::vector<std::string>& leftOut, bool zeroTable)
  {
    const std::string copy = tevra_testing::MakeScratchDir("modelcopy");
    for (const char* name : { "Recurrence_COEF.csv", "Recurrence_MR.csv", "Recurrence_SVM_Model.xml",
                              "Recurrence_ZScore_Mean.csv", "Recurrence_ZScore_Std.csv" })
    {
      if (std::find(leftOut.begin(), leftOut.end(), name) == leftOut.end())
      {
        tevra_testing::WriteTextFile(copy + "/" + name, tevra_testing::ReadTextFile(Model() + "/" + name));
      }
    }
    if (zeroTable)
    {
      tevra_testing::WriteTextFile(copy + "/Recurrence_SVM_Model.csv", "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n");
    }
    return copy;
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
  // Told subject by subject, then before and after the SVM.
  RunProgressRecord progress;
  estimator.m_ProgressObserver = progress.Observer();
  ASSERT_TRUE(estimator.TrainNewModelOnGivenData(*subjects, model, true, true, true, true));
  progress.ExpectMovedForward(subjects->size() + 1);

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
  for (const char* name : { "/Recurrence_COEF.csv", "/Recurrence_MR.csv", "/Recurrence_SVM_Model.xml",
                            "/Recurrence_ZScore_Mean.csv", "/Recurrence_ZScore_Std.csv" })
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
  for (Case c : { Case{ true, true, true, true, 14 }, Case{ true, false, true, true, 10 },
                  Case{ false, false, false, true, 1 }, Case{ false, true, false, false, 4 } })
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
    { "missing near mask", TEVRA::NEAR, bad + "/absent.nii.gz",
      "Error in calculating the features for patient ID = S02. Error code : NEAR" },
    { "unreadable T1", TEVRA::T1, bad + "/garbage.nii.gz",
      "Error in calculating the features for patient ID = S02. Error code : T1" },
    { "3-D perfusion", TEVRA::PERFUSION, emptyMask, "Error in calculating the features for patient ID = S02" },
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
  for (TEVRA::ImageModalityType region : { TEVRA::NEAR, TEVRA::FAR })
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

TEST(RecurrenceScoreNormalisation, FollowsThePercentileRule)
{
  struct Case
  {
    const char* name;
    std::vector<double> scores;
    std::vector<double> expected;
  };
  const std::vector<Case> cases{
    { "both signs", { 2, 4, 0, -1, -4 }, { 0.75, 1, 0.5, 0.875, 0.5 } },
    { "only positive: no lower clipping", { 1, 3 }, { (1.0 / 3 + 1) / 2, 1 } },
    { "zero or negative: no upper clipping", { 0, -1, -2 }, { 0.5, 0.75, 0.5 } },
    { "empty", {}, {} },
  };
  for (const auto& c : cases)
  {
    std::vector<double> scores = c.scores;
    RecurrenceEstimator::NormaliseScores(scores);
    ASSERT_EQ(scores.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < scores.size(); ++i)
    {
      EXPECT_NEAR(scores[i], c.expected[i], 1e-12) << c.name << " " << i;
    }
  }
  // 1 .. 200: the upper bound is 199, so 200 is clipped to it and both become 1.
  std::vector<double> scores;
  for (int i = 1; i <= 200; ++i)
  {
    scores.push_back(i);
  }
  RecurrenceEstimator::NormaliseScores(scores);
  EXPECT_DOUBLE_EQ(scores[199], 1.0);
  EXPECT_DOUBLE_EQ(scores[198], 1.0);
  EXPECT_DOUBLE_EQ(scores[0], (1.0 / 199 + 1) / 2);
}

// Mean of the map over the voxels of the subject's label map that hold the label and lie within
// the radius band.
double MeanOver(const Image3::Pointer& map, const Image3::Pointer& labels, float label, const Index3& centre,
                double from, double to)
{
  double sum = 0;
  int count = 0;
  for (itk::ImageRegionIteratorWithIndex<Image3> it(labels, labels->GetBufferedRegion()); !it.IsAtEnd(); ++it)
  {
    const auto index = it.GetIndex();
    const double r = Radius({ index[0], index[1], index[2] }, centre);
    if (it.Get() == label && r > from && r <= to)
    {
      sum += map->GetPixel(index);
      ++count;
    }
  }
  return count == 0 ? std::nan("") : sum / count;
}

TEST_F(RecurrenceEstimatorTest, BatchMapsScoreTheEdemaOfEverySubject)
{
  const std::string output = tevra_testing::MakeScratchDir("maps");
  RecurrenceEstimator estimator;
  // Told at each subject's start and after its features.
  RunProgressRecord progress;
  estimator.m_ProgressObserver = progress.Observer();
  ASSERT_TRUE(
    estimator.RecurrenceEstimateOnExistingModel(*subjects, Model(), "unused", output, true, true, true, true));
  progress.ExpectMovedForward(2 * subjects->size());
  const std::vector<Index3> centres{ { 8, 8, 4 }, { 7, 8, 4 }, { 8, 7, 5 } };
  for (std::size_t s = 0; s < subjects->size(); ++s)
  {
    const auto& subject = (*subjects)[s];
    const std::string id = subject.at(TEVRA::SUDOID);
    const auto map = ReadImage<Image3>(output + "/" + id + "_RecurrenceMap.nii.gz");
    ASSERT_TRUE(map.IsNotNull()) << id;
    const auto labels = ReadImage<Image3>(subject.at(TEVRA::SEG));
    ASSERT_EQ(map->GetLargestPossibleRegion(), labels->GetLargestPossibleRegion());
    float lowest = 1, highest = 0;
    for (itk::ImageRegionIteratorWithIndex<Image3> it(labels, labels->GetBufferedRegion()); !it.IsAtEnd(); ++it)
    {
      const float value = map->GetPixel(it.GetIndex());
      if (it.Get() == 2.0f)
      {
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
      }
      else
      {
        ASSERT_EQ(value, 0.0f) << id << " label " << it.Get();
      }
    }
    // Normalised scores lie in [0.5, 1], the top percentile at 1; the edema beside the core
    // scores lower (closer to the near class) than the edema furthest out.
    EXPECT_GE(lowest, 0.5f) << id;
    EXPECT_FLOAT_EQ(highest, 1.0f) << id;
    EXPECT_LT(MeanOver(map, labels, 2.0f, centres[s], 2.0, 3.2), MeanOver(map, labels, 2.0f, centres[s], 5.0, 6.0))
      << id;
  }
  EXPECT_EQ(estimator.mFeatureScalingClass.m_ZScoreMean.Size(), 0u);

  // A support-vector table beside the OpenCV model is preferred: its constant score puts every
  // edema voxel at the bottom of the scale.
  const std::string tableOutput = tevra_testing::MakeScratchDir("maps");
  ASSERT_TRUE(estimator.RecurrenceEstimateOnExistingModel({ (*subjects)[0] }, ModelCopy({}, true), "", tableOutput,
                                                          true, true, true, true));
  const auto map = ReadImage<Image3>(tableOutput + "/S01_RecurrenceMap.nii.gz");
  ASSERT_TRUE(map.IsNotNull());
  EXPECT_FLOAT_EQ(At(map, { 8, 8, 1 }), 0.5f); // edema, 3 voxels below the core
  EXPECT_FLOAT_EQ(At(map, { 8, 8, 4 }), 0.0f); // core
}

TEST_F(RecurrenceEstimatorTest, BatchFailuresAreLoggedAndReportedAsFalse)
{
  RecurrenceEstimator estimator;
  // Unreadable model parameters: nothing is done.
  const std::string output = tevra_testing::MakeScratchDir("maps");
  const std::string incomplete = ModelCopy({ "Recurrence_ZScore_Std.csv" }, false);
  EXPECT_FALSE(estimator.RecurrenceEstimateOnExistingModel(*subjects, incomplete, "", output, true, true, true, true));
  EXPECT_NE(tevra_testing::ReadTextFile(dailyLogFile)
              .find("Error in reading ZScore and PCA parameters from directory: " + incomplete + ". Error code : "),
            std::string::npos);
  EXPECT_FALSE(Exists(output + "/S01_RecurrenceMap.nii.gz"));

  // An unreadable label map stops the run at that subject; earlier maps stay.
  const std::string bad = tevra_testing::MakeScratchDir("bad");
  tevra_testing::WriteTextFile(bad + "/garbage.nii.gz", "not an image");
  std::vector<Subject> input = *subjects;
  input[1][TEVRA::SEG] = bad + "/garbage.nii.gz";
  EXPECT_FALSE(estimator.RecurrenceEstimateOnExistingModel(input, Model(), "", output, true, true, true, true));
  EXPECT_NE(tevra_testing::ReadTextFile(dailyLogFile).find("Error in extracting features for patient ID: S02"),
            std::string::npos);
  EXPECT_TRUE(Exists(output + "/S01_RecurrenceMap.nii.gz"));
  EXPECT_FALSE(Exists(output + "/S03_RecurrenceMap.nii.gz"));

  // Flags that do not fit the model: the subject cannot be scored, gets no map, the run goes on
  // and reports false at its end.
  const std::string mismatch = tevra_testing::MakeScratchDir("maps");
  EXPECT_FALSE(estimator.RecurrenceEstimateOnExistingModel(*subjects, Model(), "", mismatch, true, false, true, true));
  EXPECT_NE(tevra_testing::ReadTextFile(dailyLogFile).find("Error caught during testing: "), std::string::npos);
  EXPECT_FALSE(Exists(mismatch + "/S01_RecurrenceMap.nii.gz"));
}

class LoadedSubjectTest : public RecurrenceEstimatorTest
{
protected:
  void SetUp() override
  {
    const Subject& subject = (*subjects)[0];
    RecurrenceEstimator reader;
    labels = reader.ReadSubjectImage(subject.at(TEVRA::SEG));
    edema = ImageOf([this](const Index3& i) -> float { return At(labels, i) == 2.0f ? 1.0f : 0.0f; });
    tumour = ImageOf([this](const Index3& i) -> float
                     { return At(labels, i) == 1.0f || At(labels, i) == 4.0f ? 1.0f : 0.0f; });
    for (auto modality : { TEVRA::T1Gd, TEVRA::FLAIR, TEVRA::T1, TEVRA::T2 })
    {
      conventional.push_back(reader.RescaleImageIntensity(reader.ReadSubjectImage(subject.at(modality))));
    }
    for (auto modality : { TEVRA::DTI_FA, TEVRA::DTI_RAD, TEVRA::DTI_TR, TEVRA::DTI_AX })
    {
      diffusion.push_back(reader.RescaleImageIntensity(reader.ReadSubjectImage(subject.at(modality))));
    }
    for (long t = 0; t < TimePoints; ++t)
    {
      perfusion.push_back(ImageOf([t](const Index3& i) { return PerfusionValue(i, t, { 8, 8, 4 }); }));
    }
    estimator.mCurrentOutputDir = tevra_testing::MakeScratchDir("loaded");
  }

  bool Run(const std::string& model)
  {
    return estimator.EstimateOnLoadedSubject(edema, tumour, conventional[0], conventional[1], conventional[2],
                                             conventional[3], perfusion, diffusion, true, true, true, true, "S01",
                                             model);
  }

  std::string MapFile() const { return estimator.mCurrentOutputDir + "/RecurrenceMap.nii.gz"; }

  RecurrenceEstimator estimator;
  Image3::Pointer labels, edema, tumour;
  std::vector<Image3::Pointer> conventional, diffusion, perfusion;
};

TEST_F(LoadedSubjectTest, TheMapHoldsTheRawScoresOfTheDrawnEdema)
{
  ASSERT_TRUE(Run(Model()));
  EXPECT_EQ(estimator.mRecurrenceMapFileName, "RecurrenceMap.nii.gz");
  EXPECT_TRUE(estimator.mLastErrorMessage.empty());
  const auto map = ReadImage<Image3>(MapFile());
  ASSERT_TRUE(map.IsNotNull());
  // The OpenCV model scores the near class 0 and the far class by its decision value's size:
  // raw, not normalised, so no score is pushed to 1, and the background is 0.
  EXPECT_EQ(At(map, { 8, 8, 4 }), 0.0f);
  EXPECT_EQ(At(map, { 0, 0, 0 }), 0.0f);
  EXPECT_LT(MeanOver(map, labels, 2.0f, { 8, 8, 4 }, 2.0, 3.2), MeanOver(map, labels, 2.0f, { 8, 8, 4 }, 5.0, 6.0));
  // The model's parameters stay for the caller.
  EXPECT_EQ(estimator.mFeatureScalingClass.m_ZScoreMean.Size(), 14u);

  // The support-vector table wins over the OpenCV model; its lowest score fills the background.
  ASSERT_TRUE(Run(ModelCopy({}, true)));
  const auto tableMap = ReadImage<Image3>(MapFile());
  ASSERT_TRUE(tableMap.IsNotNull());
  EXPECT_FLOAT_EQ(At(tableMap, { 8, 8, 1 }), -0.0896f);
  EXPECT_FLOAT_EQ(At(tableMap, { 0, 0, 0 }), -0.0896f);
  EXPECT_FLOAT_EQ(At(tableMap, { 8, 8, 4 }), -0.0896f);
}

TEST_F(LoadedSubjectTest, AFailedModelCheckIsAFailureWithoutMap)
{
  struct Case
  {
    std::vector<std::string> leftOut;
    const char* message;
  };
  for (const Case& c : { Case{ { "Recurrence_SVM_Model.xml" }, "SVM model file is not present in the directory: " },
                         Case{ { "Recurrence_ZScore_Mean.csv" }, "Z-score record is not present in the directory: " },
                         Case{ { "Recurrence_MR.csv" }, "PCA parameters are not present in the directory: " } })
  {
    const std::string model = ModelCopy(c.leftOut, false);
    EXPECT_FALSE(Run(model)) << c.message;
    EXPECT_EQ(estimator.mLastErrorMessage, c.message + model);
    EXPECT_FALSE(Exists(MapFile())) << c.message;
    EXPECT_TRUE(estimator.mRecurrenceMapFileName.empty());
  }
  // A model whose table cannot be read is a failure too, never a map.
  const std::string broken = ModelCopy({}, false);
  tevra_testing::WriteTextFile(broken + "/Recurrence_SVM_Model.csv", "1,2,x\n");
  EXPECT_FALSE(Run(broken));
  EXPECT_EQ(estimator.mLastErrorMessage.rfind("Error caught during testing: ", 0), 0u);
  EXPECT_FALSE(Exists(MapFile()));
}
} // namespace

namespace
{
TEST_F(RecurrenceEstimatorTest, BatchDistancesAreInMillimetresAsInTraining)
{
  // A distance-only model: its z-score turns millimetres from the core into the feature.
  const std::string model = tevra_testing::MakeScratchDir("model");
  RecurrenceEstimator estimator;
  ASSERT_TRUE(estimator.TrainNewModelOnGivenData(*subjects, model, false, false, false, true));
  const double mean = ReadCsv(model + "/Recurrence_ZScore_Mean.csv").at(0).at(0);
  const double deviation = ReadCsv(model + "/Recurrence_ZScore_Std.csv").at(0).at(0);
  // One support vector beyond every scaled edema distance: the score then rises with the distance
  // and stays below 0, so the normalised map keeps the order of the distances.
  const double supportVector = (4.5 - mean) / deviation + 2.5;
  tevra_testing::WriteTextFile(model + "/Recurrence_SVM_Model.csv", std::to_string(supportVector) + ",1\n");

  // Voxels 2 mm deep: the core is the centre voxel, the edema every voxel within 4.5 mm of it.
  const Index3 centre{ 8, 8, 4 };
  auto labels = MakeImage(Size, { 1.0, 1.0, 2.0 });
  Fill(labels, 2.0f,
       [&](const Index3& i)
       {
         const double dx = static_cast<double>(i[0] - centre[0]);
         const double dy = static_cast<double>(i[1] - centre[1]);
         const double dz = 2.0 * static_cast<double>(i[2] - centre[2]);
         return dx * dx + dy * dy + dz * dz <= 4.5 * 4.5;
       });
  Set(labels, centre, 4.0f);
  const std::string folder = tevra_testing::MakeScratchDir("anisotropic");
  Subject subject{ { TEVRA::SUDOID, "S09" }, { TEVRA::SEG, WriteNifti(labels, folder, "seg.nii.gz") } };
  const std::string output = tevra_testing::MakeScratchDir("maps");
  ASSERT_TRUE(estimator.RecurrenceEstimateOnExistingModel({ subject }, model, "", output, false, false, false, true));
  const auto map = ReadImage<Image3>(output + "/S09_RecurrenceMap.nii.gz");
  ASSERT_TRUE(map.IsNotNull());
  // Three voxel steps across (3 mm) lie nearer the core than two steps deep (4 mm).
  EXPECT_LT(At(map, { 11, 8, 4 }), At(map, { 8, 8, 6 }));
  EXPECT_LT(At(map, { 9, 8, 4 }), At(map, { 11, 8, 4 }));
}
} // namespace
