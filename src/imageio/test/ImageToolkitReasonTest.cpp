/*
 * Checks how ImageToolkitReason turns an ITK exception into one readable line. The first test
 * provokes real reader failures and confirms that ITK's raw text still has the parts to be removed
 * before checking that they are gone. The second builds exceptions by hand and compares the
 * results exactly.
 */
#include "ImageToolkitReason.h"

#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <itkImage.h>
#include <itkImageFileReader.h>
#include <itkPNGImageIO.h>

#include <string>

// What ITK's readers say of a file they cannot read, as a person reads it:
// the reason and the file, not ITK's source line, class and address. A file
// no reader takes, and a text file handed to the PNG reader.
TEST(ImageToolkitReason, AReadersFailureGivesItsReasonOnOneLine)
{
  const std::string folder = tevra_testing::MakeScratchDir("toolkit-reason");
  tevra_testing::WriteTextFile(folder + "/notes.png", "plain text, no picture\n");
  const struct
  {
    std::string file;
    bool png;
    std::string says;
  } cases[] = {
    { folder + "/absent.png", false, "Could not create IO object for reading file " + folder + "/absent.png" },
    { folder + "/notes.png", true, folder + "/notes.png" },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.file);
    auto reader = itk::ImageFileReader<itk::Image<float, 2>>::New();
    if (c.png)
    {
      // Setting the PNG reader by hand bypasses ITK's own choice of a reader, so the failure comes
      // from that reader itself.
      reader->SetImageIO(itk::PNGImageIO::New());
    }
    reader->SetFileName(c.file);
    std::string what;
    std::string reason;
    try
    {
      reader->Update();
    }
    catch (const itk::ExceptionObject& error)
    {
      what = error.what();
      reason = ImageToolkitReason(error);
    }
    // Also fails when nothing was thrown, since the text is then still empty.
    ASSERT_TRUE(what.find(".hxx:") != std::string::npos || what.find(".cxx:") != std::string::npos)
      << "ITK's text changed: " << what;
    if (c.png)
    {
      ASSERT_NE(what.find("ITK ERROR: PNGImageIO(0x"), std::string::npos) << "ITK's text changed: " << what;
    }
    EXPECT_NE(reason.find(c.says), std::string::npos) << reason;
    for (const char* internal : { "ITK ERROR", "0x", ".hxx", ".cxx", "\n", "  " })
    {
      EXPECT_EQ(reason.find(internal), std::string::npos) << internal << " in: " << reason;
    }
  }
}

TEST(ImageToolkitReason, OnlyTheToolkitsOpeningIsTakenAway)
{
  const struct
  {
    const char* description;
    // In the first row the class and address go, the line break and indentation become one space,
    // and the final full stop is dropped. In the third, "(2, 3):" is no address and stays.
    const char* reason;
  } cases[] = {
    { "ITK ERROR: NrrdImageIO(0x55d0c8a1f2e0): ReadImageInformation: Error reading x.nrrd:\n  [nrrd] header ends.\n",
      "ReadImageInformation: Error reading x.nrrd: [nrrd] header ends" },
    { "The image 'a.png' holds more than one slice.", "The image 'a.png' holds more than one slice" },
    { "ITK ERROR: the grid (2, 3): does not fit", "the grid (2, 3): does not fit" },
    { "Inputs do not occupy the same physical space! \n", "Inputs do not occupy the same physical space!" },
    { "", "" },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.description);
    const itk::ExceptionObject error("itkSomeFilter.hxx", 12, c.description, "Update");
    EXPECT_EQ(ImageToolkitReason(error), c.reason);
  }
}
