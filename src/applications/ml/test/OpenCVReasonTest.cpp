#include "OpenCVReason.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/ml.hpp>

#include <functional>
#include <string>

namespace
{
// The exception a call raises; fails the test when it raises none.
cv::Exception Raised(const std::function<void()>& call)
{
  try
  {
    call();
  }
  catch (const cv::Exception& error)
  {
    return error;
  }
  ADD_FAILURE() << "no OpenCV exception";
  return cv::Exception();
}
} // namespace

// Real failures of the library: a model text it cannot parse, and an internal
// check (an empty training set). The reason keeps what OpenCV says, and drops
// its version, source file, line and function.
TEST(OpenCVReason, RealFailuresGiveTheLibrarysReasonWithoutItsSourceLines)
{
  const struct
  {
    const char* name;
    std::function<void()> call;
    const char* opening; // how the reason must begin
  } cases[] = {
    { "model text whose tags do not close",
      []
      {
        const cv::FileStorage storage("<?xml version=\"1.0\"?>\n<opencv_storage>\n<format>3</svmType>\n",
                                      cv::FileStorage::READ | cv::FileStorage::MEMORY);
      },
      "" },
    { "empty training set",
      []
      {
        auto svm = cv::ml::SVM::create();
        svm->train(cv::Mat(), cv::ml::ROW_SAMPLE, cv::Mat());
      },
      "a check of the machine-learning library failed (" },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    const cv::Exception error = Raised(c.call);
    const std::string what = error.what();
    ASSERT_NE(what.find("OpenCV("), std::string::npos) << "OpenCV's text changed: " << what;
    const std::string reason = OpenCVReason(error);
    EXPECT_EQ(reason.rfind(c.opening, 0), 0u) << reason;
    EXPECT_GT(reason.size(), std::string(c.opening).size() + 4) << reason;
    for (const char* internal : { "OpenCV(", ".cpp", "in function", "\n", "  " })
    {
      EXPECT_EQ(reason.find(internal), std::string::npos) << internal << " in: " << reason;
    }
  }
}
