#include "SvmDescription.h"
#include "SvmParameterSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace
{
using cv::ml::SVM;
using SvmSuite::SvmDescription;
using SvmSuite::SvmParameterSearch;

// Classes of overlapping Gaussian clouds in non-negative features (the chi2
// kernel needs them), one class per mean, `perClass` samples each, in a
// shuffled order; class weights (n - n_class) / n as the segmentation gives.
struct Clouds
{
  cv::Mat samples;
  cv::Mat labels;
  cv::Mat weights;
};

Clouds MakeClouds(const std::vector<std::vector<float>>& means, const std::vector<int>& perClass, float spread,
                  unsigned int seed)
{
  std::mt19937 generator(seed);
  std::normal_distribution<float> noise(0.0f, spread);
  Clouds clouds;
  std::vector<std::pair<int, std::vector<float>>> rows;
  for (std::size_t c = 0; c < means.size(); ++c)
  {
    for (int i = 0; i < perClass[c]; ++i)
    {
      std::vector<float> row;
      for (const float mean : means[c])
      {
        row.push_back(std::max(0.0f, mean + noise(generator)));
      }
      rows.emplace_back(static_cast<int>(c) + 2, row);
    }
  }
  std::shuffle(rows.begin(), rows.end(), generator);
  clouds.samples = cv::Mat(static_cast<int>(rows.size()), static_cast<int>(means[0].size()), CV_32F);
  clouds.labels = cv::Mat(static_cast<int>(rows.size()), 1, CV_32S);
  for (std::size_t r = 0; r < rows.size(); ++r)
  {
    clouds.labels.at<int>(static_cast<int>(r)) = rows[r].first;
    for (std::size_t f = 0; f < rows[r].second.size(); ++f)
    {
      clouds.samples.at<float>(static_cast<int>(r), static_cast<int>(f)) = rows[r].second[f];
    }
  }
  const double n = static_cast<double>(rows.size());
  clouds.weights = cv::Mat(static_cast<int>(means.size()), 1, CV_32F);
  for (std::size_t c = 0; c < means.size(); ++c)
  {
    clouds.weights.at<float>(static_cast<int>(c)) = static_cast<float>((n - perClass[c]) / n);
  }
  return clouds;
}

SvmParameterSearch::Member MemberOf(const SvmDescription& description, const cv::Mat& weights)
{
  SvmParameterSearch::Member member;
  member.svm = SVM::create();
  description.ConfigureSvm(*member.svm);
  if (description.GetConsiderWeights())
  {
    member.svm->setClassWeights(weights);
  }
  for (int kind = SVM::C; kind <= SVM::DEGREE; ++kind)
  {
    member.grids[static_cast<std::size_t>(kind)] =
      description.GetParamGridForParameter(static_cast<SVM::ParamTypes>(kind));
  }
  member.kfold = description.GetKfold();
  if (description.GetKernelType() == SVM::POLY)
  {
    // trainAuto checks the SVM's own degree before it searches.
    member.svm->setDegree(2);
  }
  return member;
}

// The same member trained by OpenCV's own search.
cv::Ptr<SVM> TrainedByOpenCV(const SvmDescription& description, const cv::Mat& weights,
                             const cv::Ptr<cv::ml::TrainData>& data)
{
  auto member = MemberOf(description, weights);
  const auto& g = member.grids;
  EXPECT_TRUE(member.svm->trainAuto(data, member.kfold, g[SVM::C], g[SVM::GAMMA], g[SVM::P], g[SVM::NU],
                                    g[SVM::COEF], g[SVM::DEGREE], false));
  return member.svm;
}

std::vector<SvmDescription> Members()
{
  auto members = SvmDescription::GetDefaultSvmDescriptions(); // rbf, chi2, inter, weighted
  SvmDescription poly;
  poly.SetKernelType(SVM::POLY);
  poly.SetParameterRange(SVM::DEGREE, 1.0, 4.0, 2.0);
  poly.SetParameterRange(SVM::COEF, 0.5, 3.0, 2.0);
  poly.SetGamma(0.1);
  poly.SetKfold(4);
  members.push_back(poly);
  return members;
}
} // namespace

// On overlapping classes, where many grid points tie on their error, every
// member gets the values, the support vectors and the predictions that
// trainAuto gives it, though the folds of points that cannot win are not
// trained (the large gammas misclassify a whole class); the progress rises
// to 1 in at most one report per task.
TEST(SvmParameterSearch, ChoosesWhatTrainAutoChooses)
{
  const struct
  {
    const char* name;
    Clouds clouds;
  } cases[] = {
    { "four classes, unequal sizes",
      MakeClouds({ { 3, 3, 3 }, { 4, 3, 3.5f }, { 4.5f, 4.5f, 3 }, { 3, 5, 5 } }, { 90, 60, 120, 40 }, 0.8f, 3) },
    { "two classes, well apart", MakeClouds({ { 2, 2 }, { 5, 5 } }, { 70, 80 }, 0.6f, 8) },
  };
  for (const auto& drawing : cases)
  {
    SCOPED_TRACE(drawing.name);
    cv::Mat samples = drawing.clouds.samples;
    const auto data = cv::ml::TrainData::create(samples, cv::ml::ROW_SAMPLE, drawing.clouds.labels);
    std::vector<SvmParameterSearch::Member> members;
    for (const auto& description : Members())
    {
      members.push_back(MemberOf(description, drawing.clouds.weights));
    }
    std::vector<double> reports;
    const auto outcomes =
      SvmParameterSearch::Train(data, members, [&reports](double fraction) { reports.push_back(fraction); });
    std::size_t tasks = members.size();
    for (std::size_t m = 0; m < members.size(); ++m)
    {
      SCOPED_TRACE(members[m].svm->getKernelType());
      ASSERT_TRUE(outcomes[m].trained) << outcomes[m].error;
      const auto reference = TrainedByOpenCV(Members()[m], drawing.clouds.weights, data);
      EXPECT_EQ(members[m].svm->getC(), reference->getC());
      EXPECT_EQ(members[m].svm->getGamma(), reference->getGamma());
      EXPECT_EQ(members[m].svm->getDegree(), reference->getDegree());
      EXPECT_EQ(members[m].svm->getCoef0(), reference->getCoef0());
      const cv::Mat ours = members[m].svm->getSupportVectors();
      const cv::Mat theirs = reference->getSupportVectors();
      ASSERT_EQ(ours.size(), theirs.size());
      EXPECT_EQ(cv::norm(ours, theirs, cv::NORM_INF), 0.0);
      cv::Mat ourLabels, theirLabels;
      members[m].svm->predict(samples, ourLabels);
      reference->predict(samples, theirLabels);
      EXPECT_EQ(cv::norm(ourLabels, theirLabels, cv::NORM_INF), 0.0);
      // Grid points: C 7 x gamma 5 (rbf, chi2), C 6 (inter), degree 2 x coef0 3 (poly).
      const std::size_t points[] = { 35, 35, 6, 6 };
      const std::size_t grid = points[m] * static_cast<std::size_t>(Members()[m].GetKfold());
      tasks += grid;
      EXPECT_EQ(outcomes[m].foldTrainingsOfGrid, grid);
      EXPECT_GE(outcomes[m].foldTrainings, points[m]);
      if (m < 2)
      {
        EXPECT_LT(outcomes[m].foldTrainings, grid);
      }
    }
    ASSERT_LE(reports.size(), tasks);
    ASSERT_GE(reports.size(), members.size());
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_DOUBLE_EQ(reports.back(), 1.0);
  }
}

// A member that trainAuto refuses is left untrained with the reason, and the
// others are trained; a class too small for the folds refuses every member.
TEST(SvmParameterSearch, RefusedMembersAndTooSmallClasses)
{
  Clouds clouds = MakeClouds({ { 2, 2 }, { 5, 5 } }, { 40, 40 }, 0.6f, 5);
  auto data = cv::ml::TrainData::create(clouds.samples, cv::ml::ROW_SAMPLE, clouds.labels);
  SvmDescription zeroDegree;
  zeroDegree.SetKernelType(SVM::POLY);
  zeroDegree.SetParameterRange(SVM::DEGREE, 0.0, 3.0, 2.0);
  SvmDescription linear;
  linear.SetKernelType(SVM::LINEAR);
  linear.SetParameterRange(SVM::C, 0.1, 10.0, 10.0);
  std::vector<SvmParameterSearch::Member> members{ MemberOf(zeroDegree, clouds.weights),
                                                   MemberOf(linear, clouds.weights) };
  auto outcomes = SvmParameterSearch::Train(data, members);
  EXPECT_FALSE(outcomes[0].trained);
  EXPECT_NE(outcomes[0].error.find("must start above 0"), std::string::npos) << outcomes[0].error;
  EXPECT_FALSE(members[0].svm->isTrained());
  EXPECT_TRUE(outcomes[1].trained) << outcomes[1].error;

  // A class of one sample leaves the training part of the fold that holds
  // it out; trainAuto refuses that too.
  Clouds few = MakeClouds({ { 2, 2 }, { 5, 5 } }, { 40, 1 }, 0.6f, 6);
  data = cv::ml::TrainData::create(few.samples, cv::ml::ROW_SAMPLE, few.labels);
  const SvmDescription inter = SvmDescription::GetDefaultSvmDescriptions()[2];
  std::vector<SvmParameterSearch::Member> small{ MemberOf(inter, few.weights) };
  outcomes = SvmParameterSearch::Train(data, small);
  EXPECT_FALSE(outcomes[0].trained);
  EXPECT_NE(outcomes[0].error.find("too few samples"), std::string::npos) << outcomes[0].error;
  auto reference = MemberOf(inter, few.weights);
  const auto& g = reference.grids;
  EXPECT_THROW(reference.svm->trainAuto(data, reference.kfold, g[SVM::C], g[SVM::GAMMA], g[SVM::P], g[SVM::NU],
                                        g[SVM::COEF], g[SVM::DEGREE], false),
               cv::Exception);
}
