// One screening program serves every reader of the process, one file at a
// time. A file it did not finish (a busy machine) is asked again by the next
// read of any reader, and a caller waits for another caller's file no longer
// than its own bound.
#include "DicomFileCheck.h"
#include "ImageFixtures.h"
#include "SliceToVolume.h"

#include "FileSystem.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

using namespace imageio_testing;

namespace
{
// A time bound under which each file's first screening cannot finish (as
// on a machine busy for a moment) and later ones have the usual time.
class BusyOnce
{
public:
  BusyOnce()
  {
    orvel::DicomScreeningTimeBound bound;
    bound.decodeSeconds = [this](const std::string& file, const orvel::DicomHeaderFacts& header)
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      return m_asked[file]++ == 0 ? 0.0 : orvel::dicomDecodeSeconds(header);
    };
    orvel::setDicomScreeningTimeBound(bound);
  }
  ~BusyOnce() { orvel::setDicomScreeningTimeBound(orvel::DicomScreeningTimeBound()); }
  BusyOnce(const BusyOnce&) = delete;
  BusyOnce& operator=(const BusyOnce&) = delete;

  int Asked(const std::string& file)
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_asked[file];
  }

private:
  std::mutex m_mutex;
  std::map<std::string, int> m_asked;
};
} // namespace

// The slice read as a volume asks again: the first read fails as the file
// could not be checked, the second reads it.
TEST(DicomScreeningCallers, TheSliceReaderAsksAgainAfterAnUnfinishedScreening)
{
  const std::string folder = tevra_testing::MakeScratchDir("slice");
  DicomSeriesSpec spec;
  spec.slices = 1;
  spec.columns = 16;
  spec.rows = 12;
  const std::string file = WriteDicomSeries(folder, spec).front();
  BusyOnce busy;
  std::string first;
  try
  {
    ReadSliceAsVolume(file);
  }
  catch (const std::exception& error)
  {
    first = error.what();
  }
  EXPECT_NE(first, "") << "the first read could not check the file";
  EXPECT_EQ(busy.Asked(file), 1);
  itk::Image<float, 3>::Pointer volume;
  EXPECT_NO_THROW(volume = ReadSliceAsVolume(file));
  ASSERT_TRUE(volume);
  EXPECT_EQ(volume->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 16, 12, 1 } }));
  EXPECT_EQ(busy.Asked(file), 2);
}

namespace
{
// A screening program that reads the header of every file at once and then
// never finishes decoding it.
std::string WriteStallingProgram(const std::string& folder)
{
  const std::string path = folder + "/stalling-screen";
  tevra_testing::WriteTextFile(path, "#!/bin/sh\n"
                                     "while IFS= read -r line <&3; do\n"
                                     "  id=$(printf '%s' \"$line\" | cut -f1)\n"
                                     "  printf '%s\\theader\\t1.2.3\\t\\t\\t1\\t1.2.840.10008.1.2.1\\t2\\t2\\t1\\t1\\t16\\n' "
                                     "\"$id\" >&3\n"
                                     "  sleep 600\n"
                                     "done\n");
  ::chmod(path.c_str(), 0700);
  return path;
}
} // namespace

// While the program is busy with one caller's slow file (its bound: 3 s of
// decoding), a second caller's file is given up after its own header bound
// (0.5 s), named as waiting for another file, and the first caller's file
// is still being screened.
TEST(DicomScreeningCallers, ASecondCallerWaitsNoLongerThanItsOwnBound)
{
  const std::string folder = tevra_testing::MakeScratchDir("callers");
  DicomSeriesSpec spec;
  spec.slices = 2;
  const std::vector<std::string> files = WriteDicomSeries(folder, spec);
  orvel::setDicomScreenProgram(WriteStallingProgram(folder));
  orvel::DicomScreeningTimeBound bound;
  bound.headerSeconds = 0.5;
  bound.decodeSeconds = [](const std::string&, const orvel::DicomHeaderFacts&) { return 3.0; };
  orvel::setDicomScreeningTimeBound(bound);

  std::atomic<bool> slowDone{ false };
  orvel::DicomScreening slow;
  std::thread first(
    [&]
    {
      slow = orvel::screenDicomFiles({ files[0] }).front();
      slowDone = true;
    });
  // The first caller has the program once its header is answered.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::string reason;
  const orvel::DicomFileShape second = orvel::screenDicomFile(files[1], &reason);
  const bool slowStillRunning = !slowDone;
  first.join();
  orvel::setDicomScreeningTimeBound(orvel::DicomScreeningTimeBound());
  orvel::setDicomScreenProgram(std::string());

  EXPECT_EQ(second, orvel::DicomFileShape::Unfinished);
  EXPECT_EQ(reason.rfind("the DICOM screening program was busy with another file for more than ", 0), 0u) << reason;
  EXPECT_TRUE(slowStillRunning) << "the second caller waited for the first caller's file";
  EXPECT_EQ(slow.shape, orvel::DicomFileShape::Unfinished);
  EXPECT_NE(slow.reason.find("did not finish within"), std::string::npos) << slow.reason;
  // Asked again when the program is free, the file is screened.
  orvel::forgetUnfinishedDicomScreenings();
  EXPECT_EQ(orvel::screenDicomFile(files[1]), orvel::DicomFileShape::Sound);
}
