// The preprocessing actions of the real main window: SUSAN denoising of the
// selected image, histogram matching and z-scoring of files, with their
// refusals; WhiteStripe of the selected image. Results are compared with the algorithms run directly.
#include "FileSystem.h"
#include "HeadPhantom.h"
#include "ImageCreation.h"
#include "ImageFixtures.h"
#include "ImageOrientation.h"
#include "ImageReading.h"
#include "ImageRegistration.h"
#include "ImageWriting.h"
#include "MainWindowTestAccess.h"
#include "ScratchHome.h"
#include "ScriptedUserInteraction.h"
#include "SlicerManager.h"
#include "SusanDenoising.h"
#include "TevraGlobals.h"
#include "TransformReading.h"
#include "WhiteStripe.h"
#include "ZScoringNormalizer.h"
#include "fBiasCorrectionDialog.h"
#include "fHelpDialog.h"
#include "fRegistrationDialog.h"
#include "fSkullStripper.h"
#include "fWhiteStripeObj.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <array>
#include <itkImageFileReader.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Float3 = itk::Image<float, 3>;

// The z-scoring dialog's parameters: the files, the quantiles and cut-offs
// (lower, upper, lower, upper), and the whole-image mean threshold.
ZScoringParameters ZScoring(const std::string& input, const std::string& mask, const std::string& output,
                            const std::array<float, 4>& numbers, bool wholeImageMeanThreshold)
{
  ZScoringParameters parameters;
  parameters.inputImage = input;
  parameters.maskImage = mask;
  parameters.outputImage = output;
  parameters.quantileLower = numbers[0];
  parameters.quantileUpper = numbers[1];
  parameters.cutoffLower = numbers[2];
  parameters.cutoffUpper = numbers[3];
  parameters.wholeImageMeanThreshold = wholeImageMeanThreshold;
  return parameters;
}

Float3::Pointer MakeVolume(itk::SizeValueType nz, float scale, double originX = -10.0)
{
  auto image = Float3::New();
  image->SetRegions(Float3::SizeType{ { 12, 10, nz } });
  const double spacing[3] = { 1.0, 1.0, 1.5 };
  image->SetSpacing(spacing);
  const double origin[3] = { originX, -8.0, 5.0 };
  image->SetOrigin(origin);
  image->Allocate();
  float* p = image->GetBufferPointer();
  for (itk::SizeValueType z = 0; z < nz; ++z)
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x)
      {
        // Noisy steps that encode the position.
        *p++ = scale * static_cast<float>(10 + 3 * x + 7 * y + 11 * z + ((x * 7 + y * 3 + z) % 5) * 4);
      }
  return image;
}

std::string Write(const Float3::Pointer& image, const std::string& file)
{
  EXPECT_TRUE(WriteImageFile<Float3>(image, file));
  return file;
}

bool Exists(const std::string& file)
{
  return ::access(file.c_str(), F_OK) == 0;
}

class Preprocessing : public ::testing::Test
{
protected:
  Preprocessing() : access(window) {}

  void SetUp() override
  {
    ::mkdir(settingsFolder.c_str(), 0700);
    ::mkdir(versionFolder.c_str(), 0700);
    folder = tevra_testing::MakeScratchDir("preprocessing");
    window.resize(1200, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  // The texts of the boxes with this title, from the message numbered from on.
  QStringList TextsTitled(const QString& title, std::size_t from = 0)
  {
    const std::vector<MessageRequest> messages = script.Messages();
    QStringList texts;
    for (std::size_t i = from; i < messages.size(); ++i)
    {
      if (messages[i].title == title)
      {
        texts << messages[i].text;
      }
    }
    return texts;
  }

  QStringList ErrorTexts() { return TextsTitled("Error"); }

  ScriptedUserInteraction script;
  fMainWindow window;
  MainWindowTestAccess access;
  std::string folder;
};
} // namespace

TEST_F(Preprocessing, DenoisingWritesAndLoadsTheFilteredSelectedImage)
{
  // Nothing selected: the box, and nothing asked.
  window.ImageDenoising();
  ASSERT_EQ(ErrorTexts(), QStringList{ "Please load the image you would like to de-noise" });
  EXPECT_TRUE(script.Pickers().empty());

  const std::string input = Write(MakeVolume(6, 1.0f), folder + "/volume.nii.gz");
  window.LoadImageFile(input, 0, true);
  ASSERT_EQ(access.slicerManagers().size(), 1u);
  access.imagesTable()->selectRow(0);
  const std::string output = folder + "/denoised.nii.gz";
  script.QueueFiles({ QString::fromStdString(output) });
  window.ImageDenoising();
  ASSERT_TRUE(Exists(output));
  EXPECT_EQ(access.slicerManagers().size(), 2u);

  SusanParameters parameters;
  const Float3::Pointer expected = SusanDenoising<Float3>(parameters, ReadImage<Float3>(input));
  const Float3::Pointer written = ReadImage<Float3>(output);
  ASSERT_TRUE(written);
  ASSERT_EQ(written->GetLargestPossibleRegion(), expected->GetLargestPossibleRegion());
  const auto n = expected->GetLargestPossibleRegion().GetNumberOfPixels();
  for (std::size_t i = 0; i < n; ++i)
  {
    ASSERT_EQ(written->GetBufferPointer()[i], expected->GetBufferPointer()[i]) << i;
  }
}

// Counts a widget's paints while a flag is set.
class PaintsWhile : public QObject
{
public:
  PaintsWhile(QWidget* widget, const bool& flag) : m_widget(widget), m_flag(flag) { widget->installEventFilter(this); }
  ~PaintsWhile() override { m_widget->removeEventFilter(this); }
  int count = 0;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (watched == m_widget && event->type() == QEvent::Paint && m_flag)
    {
      ++count;
    }
    return false;
  }

private:
  QWidget* m_widget;
  const bool& m_flag;
};

// Denoising a sizeable image runs off the window's thread: the filter's
// reports reach the bar through the window's event loop while the filter
// works, so the bar takes values between the start (5) and the save (80),
// and a repaint asked for at the first such value happens before the save.
// Decided by the events the run sends, not by a clock: a run on the window's
// thread would set the bar too, but paint nothing until it ended.
TEST_F(Preprocessing, DenoisingKeepsTheWindowResponsiveAndMovesTheBar)
{
  preprocessing_testing::HeadPhantom head;
  const std::string input = Write(head.Intensities({ { 110, 120, 70 } }, 0.5), folder + "/head.nii.gz");
  window.LoadImageFile(input, 0, true);
  ASSERT_EQ(access.slicerManagers().size(), 1u);
  access.imagesTable()->selectRow(0);
  script.QueueFiles({ QString::fromStdString(folder + "/denoised.nii.gz") });
  QWidget* const table = access.imagesTable()->viewport();
  std::vector<int> valuesWhileFiltering;
  bool filtering = false;
  bool saved = false;
  const QMetaObject::Connection watch =
    QObject::connect(access.progressBar(), &QProgressBar::valueChanged,
                     [&](int value)
                     {
                       if (value >= 80)
                       {
                         saved = true;
                         filtering = false;
                       }
                       else if (value > 5 && !saved)
                       {
                         valuesWhileFiltering.push_back(value);
                         if (!filtering)
                         {
                           filtering = true;
                           table->update(); // painted when the event loop next runs
                         }
                       }
                     });
  PaintsWhile paints(table, filtering);
  window.ImageDenoising();
  QObject::disconnect(watch);
  EXPECT_TRUE(Exists(folder + "/denoised.nii.gz"));
  EXPECT_TRUE(saved);
  // The filter's reports, each handled by the event loop before the save.
  EXPECT_GE(valuesWhileFiltering.size(), 5u);
  EXPECT_TRUE(std::is_sorted(valuesWhileFiltering.begin(), valuesWhileFiltering.end()));
  EXPECT_GE(paints.count, 1) << "the window painted nothing while the filter ran";
}

TEST_F(Preprocessing, DenoisingASingleSliceWritesATwoDimensionalImage)
{
  const std::string input = Write(MakeVolume(1, 1.0f), folder + "/slice.nii.gz");
  window.LoadImageFile(input, 0, true);
  ASSERT_EQ(access.slicerManagers().size(), 1u);
  access.imagesTable()->selectRow(0);
  const std::string output = folder + "/slice_denoised.nii.gz";
  script.QueueFiles({ QString::fromStdString(output) });
  window.ImageDenoising();
  ASSERT_TRUE(Exists(output));
  using Float2 = itk::Image<float, 2>;
  // Written as a 2-D image, and loaded as a single-slice one.
  auto reader = itk::ImageFileReader<Float2>::New();
  reader->SetFileName(output);
  reader->Update();
  const Float2::Pointer written = reader->GetOutput();
  EXPECT_EQ(access.slicerManagers().size(), 2u);
  auto slice = Float2::New();
  slice->SetRegions(Float2::SizeType{ { 12, 10 } });
  slice->Allocate();
  const Float3::Pointer volume = ReadImage<Float3>(input);
  std::copy(volume->GetBufferPointer(), volume->GetBufferPointer() + 120, slice->GetBufferPointer());
  const Float2::Pointer expected = SusanDenoising<Float2>(SusanParameters(), slice);
  for (std::size_t i = 0; i < 120; ++i)
  {
    ASSERT_EQ(written->GetBufferPointer()[i], expected->GetBufferPointer()[i]) << i;
  }
}

TEST_F(Preprocessing, HistogramMatchingWritesAndLoadsTheMatchedInputOnce)
{
  const std::string reference = Write(MakeVolume(8, 20.0f, 3.0), folder + "/reference.nii.gz");
  const std::string input = Write(MakeVolume(6, 1.0f), folder + "/input.nii.gz");
  const std::string output = folder + "/matched.nii.gz";
  window.CallImageHistogramMatching({ reference, input, output });
  ASSERT_TRUE(ErrorTexts().empty()) << ErrorTexts().join("\n").toStdString();
  const Float3::Pointer matched = ReadImage<Float3>(output);
  ASSERT_TRUE(matched);
  EXPECT_EQ(matched->GetLargestPossibleRegion(), ReadImage<Float3>(input)->GetLargestPossibleRegion());
  EXPECT_EQ(matched->GetOrigin(), ReadImage<Float3>(input)->GetOrigin());
  // The input's top value is brought to the reference's range.
  const auto n = matched->GetLargestPossibleRegion().GetNumberOfPixels();
  const float top = *std::max_element(matched->GetBufferPointer(), matched->GetBufferPointer() + n);
  EXPECT_GT(top, 20.0f * 100);
  EXPECT_EQ(access.slicerManagers().size(), 1u);
  // Again with the same output: written again, loaded once.
  window.CallImageHistogramMatching({ reference, input, output });
  EXPECT_EQ(access.slicerManagers().size(), 1u);
}

TEST_F(Preprocessing, HistogramMatchingRefusesMissingAndUnreadableInputs)
{
  const std::string good = Write(MakeVolume(4, 1.0f), folder + "/good.nii.gz");
  const std::string garbage = folder + "/garbage.nii.gz";
  {
    FILE* f = std::fopen(garbage.c_str(), "w");
    std::fputs("not an image", f);
    std::fclose(f);
  }
  const Float3::Pointer flat = MakeVolume(4, 1.0f);
  flat->FillBuffer(7.0f);
  const std::string constant = Write(flat, folder + "/constant.nii.gz");
  const std::string output = folder + "/out.nii.gz";
  struct Case
  {
    std::string reference, input, output, message;
  };
  const Case cases[] = {
    { "", good, output, "Please provide all inputs before trying histogram matching" },
    { folder + "/none.nii.gz", good, output, "Reference Image is not a valid file, please re-check" },
    { good, folder + "/none.nii.gz", output, "Input Image is not a valid file, please re-check" },
    // The reader's own reason follows.
    { good, garbage, output,
      "Input Image '" + garbage + "' could not be read as an image. " +
        imageio_testing::ReadFailure([&] { ReadImage<Float3>(garbage); }) },
    { good, constant, output,
      "Histogram matching failed: the input image holds the one value 7 in every voxel, so its histogram has "
      "nothing to match" },
    { constant, good, output,
      "Histogram matching failed: the reference image holds the one value 7 in every voxel, so its histogram has "
      "nothing to match" },
  };
  for (const Case& c : cases)
  {
    script.ClearRecords();
    window.CallImageHistogramMatching({ c.reference, c.input, c.output });
    EXPECT_EQ(ErrorTexts(), QStringList{ QString::fromStdString(c.message) });
    EXPECT_FALSE(Exists(output));
  }
  EXPECT_TRUE(access.slicerManagers().empty());
}

TEST_F(Preprocessing, ZScoringWritesTheDirectZScoreAndRefusesBadMasks)
{
  const Float3::Pointer image = MakeVolume(6, 1.0f);
  const std::string input = Write(image, folder + "/input.nii.gz");
  auto mask = MakeVolume(6, 0.0f);
  for (std::size_t i = 0; i < 300; ++i)
  {
    mask->GetBufferPointer()[i] = 2.0f;
  }
  const std::string maskFile = Write(mask, folder + "/mask.nii.gz");
  const std::string output = folder + "/zscored.nii.gz";
  window.CallImageDeepMedicNormalizer(ZScoring(input, maskFile, output, { 0.0f, 95.0f, 0.0f, 3.0f }, false));
  ASSERT_TRUE(ErrorTexts().empty()) << ErrorTexts().join("\n").toStdString();
  const Float3::Pointer written = ReadImage<Float3>(output);
  ASSERT_TRUE(written);
  // Both switches off ("0"): the mean and sample deviation of the masked voxels.
  double sum = 0, squares = 0;
  for (std::size_t i = 0; i < 300; ++i)
  {
    sum += image->GetBufferPointer()[i];
  }
  const double mean = sum / 300;
  for (std::size_t i = 0; i < 300; ++i)
  {
    squares += std::pow(image->GetBufferPointer()[i] - mean, 2);
  }
  const double deviation = std::sqrt(squares / 299);
  const auto n = image->GetLargestPossibleRegion().GetNumberOfPixels();
  for (std::size_t i = 0; i < n; ++i)
  {
    ASSERT_NEAR(written->GetBufferPointer()[i], (image->GetBufferPointer()[i] - mean) / deviation, 1e-4) << i;
  }
  EXPECT_EQ(access.slicerManagers().size(), 1u);

  // A mask on another grid: the box, nothing written, the window goes on.
  const std::string shifted = Write(MakeVolume(6, 1.0f, -9.5), folder + "/shifted.nii.gz");
  const std::string second = folder + "/second.nii.gz";
  script.ClearRecords();
  window.CallImageDeepMedicNormalizer(ZScoring(input, shifted, second, { 5.0f, 95.0f, 3.0f, 3.0f }, false));
  EXPECT_EQ(ErrorTexts(), QStringList{ "Z-Scoring normalization failed: Origin mismatch between inputImage and "
                                       "maskImage." });
  EXPECT_FALSE(Exists(second));

  // A named mask that is not there is reported, not replaced by the whole image.
  script.ClearRecords();
  window.CallImageDeepMedicNormalizer(
    ZScoring(input, folder + "/nomask.nii.gz", second, { 5.0f, 95.0f, 3.0f, 3.0f }, false));
  EXPECT_EQ(ErrorTexts(), QStringList{ QString::fromStdString(
                            "Mask Image '" + folder + "/nomask.nii.gz' is not a valid file, please re-check") });
  EXPECT_FALSE(Exists(second));

  // A constant image has no spread to divide by.
  const std::string flat = Write(MakeVolume(6, 0.0f), folder + "/flat.nii.gz");
  script.ClearRecords();
  window.CallImageDeepMedicNormalizer(ZScoring(flat, "", second, { 5.0f, 95.0f, 3.0f, 3.0f }, false));
  ASSERT_EQ(ErrorTexts().size(), 1);
  EXPECT_TRUE(ErrorTexts()[0].startsWith("Z-Scoring normalization failed: "));
  EXPECT_FALSE(Exists(second));

  script.ClearRecords();
  window.CallImageDeepMedicNormalizer(ZScoring("", "", second, { 5.0f, 95.0f, 3.0f, 3.0f }, false));
  EXPECT_EQ(ErrorTexts(), QStringList{ "Please provide all inputs before trying Z-Scoring normalization" });

  // A result that cannot be written: the box says why, in the writer's words.
  const std::string plainFile = folder + "/notes.txt";
  std::ofstream(plainFile) << "a file, not a folder\n";
  const std::string underFile = plainFile + "/zscored.nii.gz";
  script.ClearRecords();
  window.CallImageDeepMedicNormalizer(ZScoring(input, "", underFile, { 5.0f, 95.0f, 3.0f, 3.0f }, false));
  EXPECT_EQ(ErrorTexts().join("\n").toStdString(),
            "The normalized image could not be written to '" + underFile +
              "': the file cannot be created or replaced in '" + plainFile + "/'.");
  EXPECT_FALSE(Exists(underFile));
}

namespace
{
// A T1 head: background, CSF, grey and white matter shells with noise.
Float3::Pointer MakeHead()
{
  auto image = Float3::New();
  image->SetRegions(Float3::SizeType{ { 48, 48, 12 } });
  image->Allocate();
  std::mt19937 random(3);
  std::normal_distribution<float> noise(0.0f, 3.0f);
  float* p = image->GetBufferPointer();
  for (int z = 0; z < 12; ++z)
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x)
      {
        const double r = std::hypot(x - 23.5, y - 23.5);
        *p++ = r < 10 ? 110 + noise(random) : r < 14 ? 70 + noise(random) : r < 16 ? 30 + noise(random) : 0.0f;
      }
  return image;
}
} // namespace

TEST_F(Preprocessing, WhiteStripeNormalisesACopyOfTheSelectedImageAndLoadsIt)
{
  // Nothing selected.
  window.ApplicationWhiteStripe();
  EXPECT_EQ(ErrorTexts(), QStringList{ "At least 1 supported image needs to be loaded and selected" });

  const Float3::Pointer head = MakeHead();
  const std::string input = Write(head, folder + "/subject_t1.nii.gz");
  window.LoadImageFile(input, 0, true);
  ASSERT_EQ(access.slicerManagers().size(), 1u);
  access.imagesTable()->selectRow(0);
  const Float3::Pointer loaded = access.slicerManagers()[0]->mITKImage;
  const std::vector<float> before(loaded->GetBufferPointer(),
                                  loaded->GetBufferPointer() + loaded->GetLargestPossibleRegion().GetNumberOfPixels());

  // The menu slot opens the dialog with the output file and T1 chosen; the
  // dialog's signal reaches the run.
  const std::string output = folder + "/ws.nii.gz";
  script.ClearRecords();
  script.QueueDialogAnswer(
    [&](QDialog& dialog)
    {
      auto* ws = dynamic_cast<fWhiteStripeObj*>(&dialog);
      EXPECT_NE(ws, nullptr);
      if (ws)
      {
        auto* modality = ws->findChild<QComboBox*>("modalityComboBox");
        EXPECT_TRUE(modality && modality->currentIndex() == 0);
        emit ws->RunWhiteStripe({ 0.05, -1, -1, 5, 10.0, 0.5, 200, true, output });
      }
      return QDialog::Accepted;
    });
  window.ApplicationWhiteStripe();
  ASSERT_TRUE(ErrorTexts().empty()) << ErrorTexts().join("\n").toStdString();
  ASSERT_EQ(access.slicerManagers().size(), 2u);
  const Float3::Pointer written = ReadImage<Float3>(output);
  ASSERT_TRUE(written);
  // The centre is white matter: near 0 after normalisation.
  EXPECT_NEAR(written->GetPixel({ { 24, 24, 6 } }), 0.0f, 2.0f);
  EXPECT_LT(written->GetPixel({ { 0, 0, 0 } }), -10.0f);
  // The loaded image keeps its values.
  for (std::size_t k = 0; k < before.size(); ++k)
  {
    ASSERT_EQ(access.slicerManagers()[0]->mITKImage->GetBufferPointer()[k], before[k]) << k;
  }

  // A run that fails (slice range beyond the image) shows the box and the help page.
  script.ClearRecords();
  access.imagesTable()->selectRow(0);
  window.CallWhiteStripe({ 0.05, 1, 50, 5, 10.0, 0.5, 200, true, folder + "/never.nii.gz" });
  EXPECT_EQ(ErrorTexts(), QStringList{ QString::fromStdString(
                            "WhiteStripe could not normalise '" + input +
                            "': the slices 1 to 50 are not all in the image, whose slices are 1 to 12. Please see "
                            "'Help' for assistance.") });
  EXPECT_EQ(access.helpDialog()->startPage(), "Glioblastoma_WhiteStripe.html");
  EXPECT_FALSE(Exists(folder + "/never.nii.gz"));

  // A constant image has no white matter: the box says so and nothing is
  // written or loaded.
  const Float3::Pointer flat = MakeHead();
  flat->FillBuffer(250.0f);
  const std::string flatFile = Write(flat, folder + "/flat_t1.nii.gz");
  window.LoadImageFile(flatFile, 0, true);
  ASSERT_EQ(access.slicerManagers().size(), 3u);
  script.ClearRecords();
  access.imagesTable()->selectRow(2);
  window.CallWhiteStripe({ 0.05, -1, -1, 5, 10.0, 0.5, 200, true, folder + "/flat_ws.nii.gz" });
  EXPECT_EQ(ErrorTexts(), QStringList{ QString::fromStdString(
                            "WhiteStripe could not normalise '" + flatFile +
                            "': the image holds the one value 250 in every voxel, so it has no white matter to "
                            "normalise by. Please see 'Help' for assistance.") });
  EXPECT_FALSE(Exists(folder + "/flat_ws.nii.gz"));
  EXPECT_EQ(access.slicerManagers().size(), 3u);
}

// A source stored in another voxel order than the display's (axes swapped and
// flipped, anisotropic spacing, origin away from 0): denoising and WhiteStripe
// write their result with the source file's own header, so it loads beside
// the source without a word, and opened as the program opens files it holds
// exactly the result computed on the displayed image.
TEST_F(Preprocessing, DenoisingAndWhiteStripeWriteOnTheSourceFilesGrid)
{
  Float3::Pointer stored = MakeHead();
  Float3::DirectionType direction;
  direction.Fill(0.0);
  direction[0][0] = -1.0;
  direction[1][2] = 1.0;
  direction[2][1] = -1.0;
  stored->SetDirection(direction);
  const double spacing[3] = { 0.9, 1.1, 1.5 };
  stored->SetSpacing(spacing);
  const double origin[3] = { 20.0, -30.0, 40.0 };
  stored->SetOrigin(origin);
  const std::string source = Write(stored, folder + "/stored_t1.nii.gz");
  const Float3::Pointer header = ReadImage<Float3>(source);
  ASSERT_TRUE(header);

  const struct
  {
    const char* name;
    std::function<void(const std::string&)> run;
    std::function<Float3::Pointer(const Float3::Pointer&)> reference;
  } cases[] = {
    { "denoising",
      [&](const std::string& output)
      {
        script.QueueFiles({ QString::fromStdString(output) });
        window.ImageDenoising();
      },
      [](const Float3::Pointer& displayed)
      {
        SusanParameters parameters;
        parameters.sigma = 0.5f;
        parameters.intensityVariation = 80.0f;
        parameters.radius = 1;
        return SusanDenoising<Float3>(parameters, displayed);
      } },
    { "WhiteStripe",
      [&](const std::string& output) { window.CallWhiteStripe({ 0.05, -1, -1, 5, 10.0, 0.5, 200, true, output }); },
      [](const Float3::Pointer& displayed)
      {
        WhiteStripe normalizer;
        normalizer.setParams(0.05f, -1, -1, 5, 10.0f, 0.5f, 200, true);
        Float3::Pointer mask;
        return normalizer.process(displayed, mask);
      } },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    window.LoadImageFile(source, 0, true);
    ASSERT_EQ(access.slicerManagers().size(), 1u);
    access.imagesTable()->selectRow(0);
    const Float3::Pointer expected = c.reference(access.slicerManagers()[0]->mITKImage);
    ASSERT_TRUE(expected);
    script.ClearRecords();
    const std::string output = folder + "/" + c.name + ".nii.gz";
    c.run(output);
    EXPECT_TRUE(ErrorTexts().isEmpty()) << ErrorTexts().join("|").toStdString();
    EXPECT_EQ(access.slicerManagers().size(), 2u) << "the result is loaded beside its source";

    const Float3::Pointer written = ReadImage<Float3>(output);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->GetLargestPossibleRegion(), header->GetLargestPossibleRegion());
    for (unsigned int axis = 0; axis < 3; ++axis)
    {
      EXPECT_NEAR(written->GetSpacing()[axis], spacing[axis], 1e-6) << axis;
      EXPECT_NEAR(written->GetOrigin()[axis], origin[axis], 1e-4) << axis;
      for (unsigned int column = 0; column < 3; ++column)
      {
        EXPECT_NEAR(written->GetDirection()[axis][column], direction[axis][column], 1e-6) << axis << column;
      }
    }
    const Float3::Pointer shown = ReadImageAsRAI<Float3>(output);
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->GetLargestPossibleRegion(), expected->GetLargestPossibleRegion());
    const auto n = expected->GetLargestPossibleRegion().GetNumberOfPixels();
    for (std::size_t i = 0; i < n; ++i)
    {
      ASSERT_EQ(shown->GetBufferPointer()[i], expected->GetBufferPointer()[i]) << i;
    }
    window.CloseAllImages();
  }
}

TEST_F(Preprocessing, WhiteStripeRefusesOtherModalities)
{
  window.LoadImageFile(Write(MakeHead(), folder + "/subject_ct.nii.gz"), 0, true);
  ASSERT_EQ(access.slicerManagers().size(), 1u);
  access.imagesTable()->selectRow(0);
  window.ApplicationWhiteStripe();
  EXPECT_EQ(ErrorTexts(), QStringList{ "Modalities other than T1 or T2 are not supported in WhiteStripe." });
  EXPECT_TRUE(script.RecordsOf(ScriptedUserInteraction::Kind::Dialog).empty());
}

// ---- Skull stripping.

namespace
{
// Patient and atlas files of the head phantom: the atlas shifted and scaled,
// its mask holding 255 for brain.
struct SkullStrippingFiles
{
  std::string input, atlas, atlasMask, emptyMask;
  Float3::Pointer truth;

  explicit SkullStrippingFiles(const std::string& folder)
  {
    preprocessing_testing::HeadPhantom patient;
    preprocessing_testing::HeadPhantom atlasHead;
    atlasHead.centre = { { 4.0, -3.0, 2.0 } };
    atlasHead.scale = 1.1;
    const std::array<int, 3> size{ { 45, 52, 40 } };
    input = Write(patient.Intensities(size, 1.25), folder + "/head.nii.gz");
    truth = patient.BrainMask(size, 1.25);
    atlas = Write(atlasHead.Intensities({ { 60, 68, 52 } }, 1.0), folder + "/atlas.nii.gz");
    atlasMask = Write(atlasHead.BrainMask({ { 60, 68, 52 } }, 1.0, 255.0F), folder + "/atlasMask.nii.gz");
    emptyMask = Write(preprocessing_testing::HeadPhantom{ { { 0, 0, 0 } }, 0.0 }.BrainMask({ { 60, 68, 52 } }, 1.0),
                      folder + "/emptyMask.nii.gz");
  }
};
} // namespace

// The menu entry opens the dialog; its Confirm runs the stripping after the
// long-run notice. An output name with another extension is written as
// ".nii.gz" beside it and loaded; the loaded brain matches the phantom's.
TEST_F(Preprocessing, SkullStrippingFromTheMenuWritesAndLoadsTheBrain)
{
  const SkullStrippingFiles files(folder);
  access.skullStrippingSettings() = preprocessing_testing::QuickSkullStripping();
  script.QueueDialogAnswer(
    [&](QDialog& dialog)
    {
      EXPECT_NE(dynamic_cast<fSkullStripper*>(&dialog), nullptr);
      // The run goes on beside the window: the note says so.
      auto* note = dialog.findChild<QLabel*>("noteLabel");
      EXPECT_TRUE(note && note->text().contains("the window keeps working"))
        << (note ? note->text().toStdString() : std::string("no note"));
      EXPECT_FALSE(note && note->text().contains("will not let you interact"));
      auto* atlas = dialog.findChild<QLineEdit*>("referenceImageName");
      auto* atlasMask = dialog.findChild<QLineEdit*>("referenceMaskName");
      auto* input = dialog.findChild<QLineEdit*>("inputImageName");
      auto* output = dialog.findChild<QLineEdit*>("outputImageName");
      auto* confirm = dialog.findChild<QPushButton*>("confirm");
      EXPECT_TRUE(atlas && atlasMask && input && output && confirm);
      if (atlas && atlasMask && input && output && confirm)
      {
        atlas->setText(QString::fromStdString(files.atlas));
        atlasMask->setText(QString::fromStdString(files.atlasMask));
        input->setText(QString::fromStdString(files.input));
        output->setText(QString::fromStdString(folder + "/out/brain.img"));
        confirm->click();
      }
      return int(QDialog::Accepted);
    });
  QAction* entry = nullptr;
  for (QAction* action : access.preprocessingMenu()->actions())
  {
    entry = action->text() == "Skull Stripping" ? action : entry;
  }
  ASSERT_NE(entry, nullptr);
  std::vector<int> values;
  QObject::connect(access.progressBar(), &QProgressBar::valueChanged, [&](int value) { values.push_back(value); });
  entry->trigger();

  EXPECT_TRUE(ErrorTexts().isEmpty()) << ErrorTexts().join("|").toStdString();
  // Minutes on a 1 mm head: the bar follows the registrations' iterations
  // and the contour's passes forward (every report of the worker reaches the
  // bar before the run returns), not only the steps around them.
  std::vector<int> shown;
  std::copy_if(values.begin(), values.end(), std::back_inserter(shown), [](int v) { return v > 0; });
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << ::testing::PrintToString(values);
  const std::set<int> whileFinding(std::upper_bound(shown.begin(), shown.end(), 5),
                                   std::lower_bound(shown.begin(), shown.end(), 90));
  EXPECT_GE(whileFinding.size(), 10u) << ::testing::PrintToString(values);
  ASSERT_FALSE(values.empty());
  // The last step shown is the loading of the result; then the bar is idle.
  EXPECT_EQ(values.back(), 0) << ::testing::PrintToString(values);
  EXPECT_GE(shown.back(), 90) << ::testing::PrintToString(values);
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].title, "Long Running Application");
  EXPECT_EQ(script.Messages()[0].text, "Skull Stripping takes several minutes. The window keeps working "
                                       "meanwhile, and the bar at the bottom shows how far it is.");
  // Done: the bar is idle again, the status says so.
  EXPECT_FALSE(access.progressBar()->isTextVisible()) << access.progressBar()->text().toStdString();
  EXPECT_EQ(access.progressLabel()->text(), "Skull stripping done");
  const std::string written = folder + "/out/brain.nii.gz";
  ASSERT_TRUE(Exists(written));
  EXPECT_FALSE(Exists(folder + "/out/brain.img"));
  ASSERT_EQ(access.slicerManagers().size(), 1u);
  EXPECT_EQ(access.slicerManagers()[0]->mFileNameWithExtension, "brain.nii.gz");
  const Float3::Pointer brain = ReadImage<Float3>(written);
  ASSERT_TRUE(brain);
  EXPECT_GE(preprocessing_testing::Dice(brain, files.truth), 0.9);
}

// Missing or unreadable inputs are named after the notice; a stripping that
// fails reports the failure and neither writes nor loads the unmasked image.
TEST_F(Preprocessing, SkullStrippingRefusalsAndFailuresWriteNothing)
{
  const SkullStrippingFiles files(folder);
  access.skullStrippingSettings() = preprocessing_testing::QuickSkullStripping();
  const std::string notImage = folder + "/notes.txt";
  {
    std::FILE* text = std::fopen(notImage.c_str(), "w");
    ASSERT_NE(text, nullptr);
    std::fputs("not an image\n", text);
    std::fclose(text);
  }
  const std::string output = folder + "/stripped.nii.gz";
  const struct
  {
    std::string atlas, mask, input;
    std::string error;
  } cases[] = {
    { files.atlas, folder + "/missing.nii.gz", files.input, "Reference Mask is not a valid file, please re-check" },
    { folder + "/missing.nii.gz", files.atlasMask, files.input,
      "Reference Atlas is not a valid file, please re-check" },
    { files.atlas, files.atlasMask, folder + "/missing.nii.gz", "Input Image is not a valid file, please re-check" },
    { notImage, files.atlasMask, files.input,
      "Reference Atlas '" + notImage + "' could not be read as an image. " +
        imageio_testing::ReadFailure([&] { ReadImage<Float3>(notImage); }) },
    { files.atlas, files.emptyMask, files.input,
      "Skull stripping failed: the atlas mask holds no brain voxel (every voxel is 0); choose the brain mask that "
      "belongs to the atlas image. Nothing was written." },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.error);
    script.ClearRecords();
    window.CallImageSkullStripping({ c.atlas, c.mask, c.input, output });
    ASSERT_EQ(script.Messages().size(), 2u);
    EXPECT_EQ(script.Messages()[0].title, "Long Running Application");
    EXPECT_EQ(ErrorTexts(), QStringList{ QString::fromStdString(c.error) });
    EXPECT_FALSE(Exists(output));
    EXPECT_TRUE(access.slicerManagers().empty());
  }
}

namespace
{
// A button, field or box of a dialog by object name; null after a failure.
template <class T>
T* Widget(QDialog& dialog, const char* name, int index = 0)
{
  const auto found = dialog.findChildren<T*>(name);
  EXPECT_GT(found.size(), index) << name;
  return found.size() > index ? found[index] : nullptr;
}

double MeanAbsoluteDifference(const Float3::Pointer& a, const Float3::Pointer& b)
{
  double sum = 0;
  const auto n = a->GetLargestPossibleRegion().GetNumberOfPixels();
  for (std::size_t i = 0; i < n; ++i)
    sum += std::abs(a->GetBufferPointer()[i] - b->GetBufferPointer()[i]);
  return sum / static_cast<double>(n);
}
} // namespace

// Without the outside registration program, the menu's Registration runs a
// rigid registration in-process from the dialog's own fields: the head moved
// by (4, -3, 2) mm is written back onto the fixed grid, the transform file
// takes fixed points to where the moved head has them, and the run record
// is written. A deformable registration is refused with the reason.
TEST_F(Preprocessing, RegistrationFromTheMenuWithoutTheToolRunsInProcess)
{
  access.toolExecutableFolder() = tevra_testing::MakeScratchDir("no-tools") + "/bin/";
  const std::array<int, 3> size{ { 40, 46, 34 } };
  preprocessing_testing::HeadPhantom still, moved;
  moved.centre = { { 4.0, -3.0, 2.0 } };
  const Float3::Pointer fixedImage = still.Intensities(size, 1.25);
  const Float3::Pointer movingImage = moved.Intensities(size, 1.25);
  const std::string fixed = Write(fixedImage, folder + "/fixed.nii.gz");
  const std::string moving = Write(movingImage, folder + "/moving.nii.gz");
  const std::string output = folder + "/moving_reg_to_fixed.nii.gz";
  const std::string matrix = folder + "/moving_reg_to_fixed.mat";
  const auto fill = [&](bool deformable)
  {
    script.QueueDialogAnswer(
      [&, deformable](QDialog& dialog)
      {
        EXPECT_NE(dynamic_cast<fRegistrationDialog*>(&dialog), nullptr);
        auto* fixedField = Widget<QLineEdit>(dialog, "Fixed File");
        auto* movingField = Widget<QLineEdit>(dialog, "movingInputImage");
        auto* matrixField = Widget<QLineEdit>(dialog, "matrixFileName1");
        auto* outputField = Widget<QLineEdit>(dialog, "outputImageName1");
        auto* mode = Widget<QRadioButton>(dialog, deformable ? "deformableRadioButton" : "rigidRadioButton");
        auto* metric = Widget<QComboBox>(dialog, "metricComboBox");
        auto* iterations = Widget<QLineEdit>(dialog, "iterations");
        auto* confirm = Widget<QPushButton>(dialog, "confirm");
        if (fixedField && movingField && matrixField && outputField && mode && metric && iterations && confirm)
        {
          fixedField->setText(QString::fromStdString(fixed));
          movingField->setText(QString::fromStdString(moving));
          matrixField->setText(QString::fromStdString(matrix));
          outputField->setText(QString::fromStdString(output));
          mode->click();
          metric->setCurrentIndex(1); // MI
          iterations->setText("80x40x10");
          confirm->click();
        }
        return int(QDialog::Accepted);
      });
    for (QAction* action : access.preprocessingMenu()->actions())
    {
      if (action->text() == "Registration")
      {
        action->trigger();
      }
    }
  };

  fill(true);
  EXPECT_EQ(ErrorTexts(), QStringList{ "Registration failed: a deformable registration is done only by the outside "
                                       "registration program, which is not installed; choose a rigid or an affine "
                                       "registration" });
  EXPECT_FALSE(Exists(output));

  script.ClearRecords();
  fill(false);
  EXPECT_TRUE(ErrorTexts().isEmpty()) << ErrorTexts().join("|").toStdString();
  EXPECT_EQ(access.progressLabel()->text(), "Registration Complete.");
  // The end is said in a box naming the output, and the bar is idle.
  ASSERT_EQ(script.Results().size(), 1u);
  EXPECT_EQ(script.Results()[0].title, "Registration");
  EXPECT_EQ(script.Results()[0].text.toStdString(),
            "Registration finished. The registered image(s) were written to:\n" + output);
  EXPECT_EQ(access.progressBar()->value(), 0);
  const Float3::Pointer registered = ReadImage<Float3>(output);
  ASSERT_TRUE(registered);
  EXPECT_EQ(registered->GetLargestPossibleRegion(), fixedImage->GetLargestPossibleRegion());
  EXPECT_LT(MeanAbsoluteDifference(registered, fixedImage), 0.4 * MeanAbsoluteDifference(movingImage, fixedImage));
  const auto transform = preprocessing_testing::ReadTransform(matrix);
  ASSERT_TRUE(transform);
  for (double x : { -10.0, 0.0, 10.0 })
  {
    itk::Point<double, 3> p;
    p[0] = x;
    p[1] = -x;
    p[2] = 0.5 * x;
    const auto q = transform->TransformPoint(p);
    EXPECT_NEAR(q[0], p[0] + 4.0, 1.0);
    EXPECT_NEAR(q[1], p[1] - 3.0, 1.0);
    EXPECT_NEAR(q[2], p[2] + 2.0, 1.0);
  }
  std::ifstream record(folder + "/moving_reg_to_fixed.txt");
  std::string line;
  ASSERT_TRUE(std::getline(record, line));
  EXPECT_EQ(line.rfind(fixed + ",MI,Rigid,80x40x10,", 0), 0u) << line;
}

namespace
{
// Coefficient of variation over the voxels where the mask is not 0.
double Variation(const Float3::Pointer& image, const Float3::Pointer& mask)
{
  double sum = 0, squares = 0, n = 0;
  const auto count = image->GetLargestPossibleRegion().GetNumberOfPixels();
  for (std::size_t i = 0; i < count; ++i)
  {
    if (mask->GetBufferPointer()[i] != 0.0F)
    {
      const double v = image->GetBufferPointer()[i];
      sum += v;
      squares += v * v;
      ++n;
    }
  }
  const double mean = sum / n;
  return std::sqrt(squares / n - mean * mean) / mean;
}
} // namespace

// Without the outside program, the menu's bias correction runs N4 in-process
// from the dialog's fields on the selected image: a head under a field that
// doubles its brightness across it comes back flatter, on the source's grid,
// and is loaded; no temporary file stays. "N3" has no filter of its own
// here: N4 runs, and the status line, a box and the daily log say so; "N4"
// finishes without a note.
TEST_F(Preprocessing, BiasCorrectionFromTheMenuWithoutTheToolRunsInProcess)
{
  access.toolExecutableFolder() = tevra_testing::MakeScratchDir("no-tools") + "/bin/";
  const std::array<int, 3> size{ { 48, 56, 40 } };
  preprocessing_testing::HeadPhantom head;
  const Float3::Pointer brain = head.BrainMask(size, 1.0);
  Float3::Pointer biased = head.Intensities(size, 1.0);
  const auto n = biased->GetLargestPossibleRegion().GetNumberOfPixels();
  for (std::size_t i = 0; i < n; ++i)
  {
    const auto index = biased->ComputeIndex(static_cast<itk::OffsetValueType>(i));
    Float3::PointType p;
    biased->TransformIndexToPhysicalPoint(index, p);
    biased->GetBufferPointer()[i] *= static_cast<float>(std::exp2((p[0] + 0.5 * p[1]) / 40.0));
  }
  const std::string source = Write(biased, folder + "/biased.nii.gz");
  window.LoadImageFile(source, 0, true);
  ASSERT_EQ(access.slicerManagers().size(), 1u);
  struct Case
  {
    const char* radioButton;
    const char* output;
    QString status;
    bool noteShown;
  };
  const Case cases[] = {
    { "n4RadioButton", "corrected_n4.nii.gz", "Bias correction finished", false },
    { "n3RadioButton", "corrected_n3.nii.gz", "Bias correction finished (N3 is not built in; N4 was run)", true },
  };
  std::size_t loaded = 1;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.radioButton);
    access.imagesTable()->selectRow(0);
    const std::string output = folder + "/" + c.output;
    const std::size_t messagesBefore = script.Messages().size();
    const std::string logBefore = tevra_testing::ReadTextFile(dailyLogFile);
    script.QueueDialogAnswer(
      [&](QDialog& dialog)
      {
        EXPECT_NE(dynamic_cast<fBiasCorrectionDialog*>(&dialog), nullptr);
        auto* method = Widget<QRadioButton>(dialog, c.radioButton);
        auto* bins = Widget<QLineEdit>(dialog, "options_otsuBinsName");
        auto* iterations = Widget<QLineEdit>(dialog, "options_maxIterationsName");
        auto* levels = Widget<QLineEdit>(dialog, "options_fittingLevelsName");
        auto* outputField = Widget<QLineEdit>(dialog, "outputImageName");
        auto* confirm = Widget<QPushButton>(dialog, "confirm");
        if (method && bins && iterations && levels && outputField && confirm)
        {
          method->click();
          bins->setText("200");
          iterations->setText("50");
          levels->setText("3");
          outputField->setText(QString::fromStdString(output));
          confirm->click();
        }
        return int(QDialog::Accepted);
      });
    // Every text the status line shows while the run goes on (the run lets
    // the event loop turn after each update).
    QStringList statusTexts;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout,
                     [&]
                     {
                       const QString text = access.progressLabel()->text();
                       if (statusTexts.isEmpty() || statusTexts.back() != text)
                       {
                         statusTexts << text;
                       }
                     });
    watch.start();
    for (QAction* action : access.preprocessingMenu()->actions())
    {
      if (action->text() == "BiasCorrection")
      {
        action->trigger();
      }
    }
    watch.stop();
    EXPECT_TRUE(ErrorTexts().isEmpty()) << ErrorTexts().join("|").toStdString();
    EXPECT_EQ(access.progressLabel()->text(), c.status);
    // Only the user's own output is named; the tool's copy never.
    EXPECT_TRUE(statusTexts.contains("Bias correction in process")) << statusTexts.join("|").toStdString();
    for (const QString& text : statusTexts)
    {
      EXPECT_FALSE(text.contains("TEMP_TEVRA") || text.contains("Image saved!")) << text.toStdString();
    }
    ASSERT_EQ(access.slicerManagers().size(), ++loaded);
    const Float3::Pointer corrected = ReadImage<Float3>(output);
    ASSERT_TRUE(corrected);
    EXPECT_EQ(corrected->GetLargestPossibleRegion(), biased->GetLargestPossibleRegion());
    EXPECT_EQ(corrected->GetOrigin(), biased->GetOrigin());
    EXPECT_LT(Variation(corrected, brain), 0.4 * Variation(biased, brain));
    EXPECT_TRUE(orvel::filesInDirectory(tevra_testing::ScratchHome() + "/.orvelTemp", false).empty());

    // The box after the run, and the log line of the run, name the method run.
    const QStringList boxes = TextsTitled("Bias Correction", messagesBefore);
    const std::string log = tevra_testing::ReadTextFile(dailyLogFile).substr(logBefore.size());
    if (c.noteShown)
    {
      ASSERT_EQ(boxes.size(), 1) << boxes.join("|").toStdString();
      EXPECT_TRUE(boxes[0].startsWith("Bias correction finished. N3 is not built in; N4 was run")) << boxes[0].toStdString();
      EXPECT_NE(log.find("Correcting the bias field in-process (N3 is not built in; N4 was run)."), std::string::npos)
        << log;
    }
    else
    {
      EXPECT_TRUE(boxes.isEmpty()) << boxes.join("|").toStdString();
      EXPECT_NE(log.find("Correcting the bias field in-process (N4)."), std::string::npos) << log;
    }
  }
}

// A single slice through the head (a 256 x 256 image of one slice) cannot be
// corrected: the field is fitted on the image shrunk by 4 per axis. The menu's
// run ends in an "Error" box that gives the image's size and why, not a
// foreground it does not lack; nothing is written or loaded.
TEST_F(Preprocessing, BiasCorrectionOfASingleSliceSaysWhyItCannotBeDone)
{
  access.toolExecutableFolder() = tevra_testing::MakeScratchDir("no-tools") + "/bin/";
  preprocessing_testing::HeadPhantom head;
  const std::string source = Write(head.Intensities({ { 256, 256, 1 } }, 1.0), folder + "/slice.nii.gz");
  window.LoadImageFile(source, 0, true);
  ASSERT_EQ(access.slicerManagers().size(), 1u);
  access.imagesTable()->selectRow(0);
  const std::string output = folder + "/slice_corrected.nii.gz";
  script.QueueDialogAnswer(
    [&](QDialog& dialog)
    {
      auto* method = Widget<QRadioButton>(dialog, "n4RadioButton");
      auto* outputField = Widget<QLineEdit>(dialog, "outputImageName");
      auto* confirm = Widget<QPushButton>(dialog, "confirm");
      if (method && outputField && confirm)
      {
        method->click();
        outputField->setText(QString::fromStdString(output));
        confirm->click();
      }
      return int(QDialog::Accepted);
    });
  for (QAction* action : access.preprocessingMenu()->actions())
  {
    if (action->text() == "BiasCorrection")
    {
      action->trigger();
    }
  }
  const QStringList errors = ErrorTexts();
  ASSERT_EQ(errors.size(), 1) << script.MessageTexts().join("|").toStdString();
  const std::string text = errors[0].toStdString();
  EXPECT_NE(text.find("The image has 256 x 256 x 1 voxels: the bias field is fitted on the image shrunk by 4 per "
                      "axis, which needs at least 8 voxels along every axis, so a single slice or a thin stack "
                      "cannot be corrected"),
            std::string::npos)
    << text;
  EXPECT_EQ(text.find("foreground"), std::string::npos) << text;
  EXPECT_FALSE(orvel::fileExists(output));
  EXPECT_EQ(access.slicerManagers().size(), 1u);
}


// Histogram matching, z-scoring and WhiteStripe take seconds on a 1 mm brain
// (reading, the method, writing and loading about a second each): the bar
// steps forward with each part instead of standing still until the end.
TEST_F(Preprocessing, HistogramMatchingZScoringAndWhiteStripeMoveTheBarWithEachStep)
{
  const Float3::Pointer head = MakeHead();
  const std::string input = Write(head, folder + "/subject_t1.nii.gz");
  window.LoadImageFile(input, 0, true);
  ASSERT_EQ(access.slicerManagers().size(), 1u);
  std::vector<int> values;
  QObject::connect(access.progressBar(), &QProgressBar::valueChanged, [&](int value) { values.push_back(value); });
  const std::vector<std::pair<const char*, std::function<void()>>> runs = {
    { "histogram matching",
      [&] {
        window.CallImageHistogramMatching({ input, input, folder + "/matched.nii.gz" });
      } },
    { "z-scoring",
      [&]
      {
        window.CallImageDeepMedicNormalizer(
          ZScoring(input, "", folder + "/z.nii.gz", { 5.0f, 95.0f, 3.0f, 3.0f }, false));
      } },
    { "WhiteStripe",
      [&]
      {
        access.imagesTable()->selectRow(0);
        window.CallWhiteStripe({ 0.05, -1, -1, 5, 10.0, 0.5, 200, true, folder + "/ws.nii.gz" });
      } },
  };
  for (const auto& [name, run] : runs)
  {
    SCOPED_TRACE(name);
    window.updateProgress(0, "", 100);
    values.clear();
    run();
    EXPECT_TRUE(ErrorTexts().isEmpty()) << ErrorTexts().join("|").toStdString();
    ASSERT_FALSE(values.empty());
    // Done: the bar is idle (empty, no "0%"), not left full.
    EXPECT_EQ(values.back(), 0) << ::testing::PrintToString(values);
    EXPECT_EQ(access.progressBar()->value(), 0);
    EXPECT_FALSE(access.progressBar()->isTextVisible()) << access.progressBar()->text().toStdString();
    // Forward only (loading the result clears the bar once, as every opening
    // does), through at least three steps between start and end.
    std::vector<int> shown;
    std::copy_if(values.begin(), values.end(), std::back_inserter(shown), [](int v) { return v > 0; });
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << ::testing::PrintToString(values);
    const std::set<int> steps(shown.begin(), shown.end());
    EXPECT_GE(std::count_if(steps.begin(), steps.end(), [](int v) { return v < 100; }), 3)
      << ::testing::PrintToString(values);
  }
}

namespace
{
// A 16-bit scan as a scanner and earlier tools leave it: a qform in scanner
// space (1), an sform aligned to another scan (sform), an intent ("estimate",
// 1001) with a parameter and a name. Values rounded to whole numbers.
std::string Int16Source(const Float3::Pointer& image, const std::string& file, int sform)
{
  using Short3 = itk::Image<short, 3>;
  auto source = Short3::New();
  source->CopyInformation(image);
  source->SetRegions(image->GetLargestPossibleRegion());
  source->Allocate();
  const auto n = image->GetLargestPossibleRegion().GetNumberOfPixels();
  for (std::size_t i = 0; i < n; ++i)
  {
    source->GetBufferPointer()[i] = static_cast<short>(std::lround(8.0f * image->GetBufferPointer()[i]));
  }
  EXPECT_TRUE(WriteImageFile<Short3>(source, file));
  return imageio_testing::WithNiftiCodes(file, 1, sform, 1001, 2.5f, "T1 estimate");
}

// Fills a line of a dialog, or clicks a button; a missing widget fails the
// test (Widget says which).
void SetText(QDialog& dialog, const char* name, const std::string& text)
{
  if (auto* field = Widget<QLineEdit>(dialog, name))
  {
    field->setText(QString::fromStdString(text));
  }
}

template <class TButton>
void Click(QDialog& dialog, const char* name)
{
  if (auto* button = Widget<TButton>(dialog, name))
  {
    button->click();
  }
}

// Runs a preprocessing menu entry, answering its dialog with the fields.
void RunEntry(MainWindowTestAccess& access, ScriptedUserInteraction& script, const QString& entry,
              const std::function<void(QDialog&)>& fill)
{
  script.QueueDialogAnswer(
    [fill](QDialog& dialog)
    {
      fill(dialog);
      return int(QDialog::Accepted);
    });
  for (QAction* action : access.preprocessingMenu()->actions())
  {
    if (action->text() == entry)
    {
      action->trigger();
    }
  }
}
} // namespace

// Every preprocessing entry that writes an image derived from a file writes
// it with that file's header codes (transform codes, intent), read here from
// the written header's bytes, and in the file's 16-bit type when every result
// value is a whole number in its range (the skull-stripped copy, the rounded
// denoised image), float otherwise. A registered image takes its transform codes from the fixed
// image whose grid it lies on.
TEST_F(Preprocessing, ResultsKeepTheSourcesHeaderCodesAndItsTypeWhenTheValuesFit)
{
  access.toolExecutableFolder() = tevra_testing::MakeScratchDir("no-tools") + "/bin/";
  access.skullStrippingSettings() = preprocessing_testing::QuickSkullStripping();
  const SkullStrippingFiles files(folder);
  const std::string head = Int16Source(ReadImage<Float3>(files.input), folder + "/head_t1.nii.gz", 2);
  const std::string t1 = Int16Source(MakeHead(), folder + "/subject_t1.nii.gz", 2);
  const std::array<int, 3> size{ { 40, 46, 34 } };
  preprocessing_testing::HeadPhantom moved;
  moved.centre = { { 4.0, -3.0, 2.0 } };
  const std::string fixed =
    Int16Source(preprocessing_testing::HeadPhantom().Intensities(size, 1.25), folder + "/fixed.nii.gz", 3);
  const std::string moving = Int16Source(moved.Intensities(size, 1.25), folder + "/moving.nii.gz", 2);

  const auto loadAndSelect = [&](const std::string& file)
  {
    window.LoadImageFile(file, 0, true);
    access.imagesTable()->selectRow(static_cast<int>(access.slicerManagers().size()) - 1);
  };
  struct Entry
  {
    const char* name;
    std::string source;
    std::function<void(const std::string& output)> run;
    int datatype; // 4 int16, 16 float32
    int sform;
  };
  const std::vector<Entry> entries = {
    { "denoising", t1,
      [&](const std::string& output)
      {
        loadAndSelect(t1);
        script.QueueFiles({ QString::fromStdString(output) });
        window.ImageDenoising();
      },
      4, 2 }, // the filter rounds to whole numbers
    { "WhiteStripe", t1,
      [&](const std::string& output)
      {
        loadAndSelect(t1);
        window.CallWhiteStripe({ 0.05, -1, -1, 5, 10.0, 0.5, 200, true, output });
      },
      16, 2 },
    { "histogram matching", t1,
      [&](const std::string& output) {
        window.CallImageHistogramMatching({ head, t1, output });
      },
      16, 2 },
    { "z-scoring", t1,
      [&](const std::string& output) {
        window.CallImageDeepMedicNormalizer(ZScoring(t1, "", output, { 5.0f, 95.0f, 3.0f, 3.0f }, false));
      },
      16, 2 },
    { "skull stripping", head,
      [&](const std::string& output) {
        window.CallImageSkullStripping({ files.atlas, files.atlasMask, head, output });
      },
      4, 2 },
    { "registration", moving,
      [&](const std::string& output)
      {
        RunEntry(access, script, "Registration",
                 [&](QDialog& dialog)
                 {
                   SetText(dialog, "Fixed File", fixed);
                   SetText(dialog, "movingInputImage", moving);
                   SetText(dialog, "matrixFileName1", output + ".mat");
                   SetText(dialog, "outputImageName1", output);
                   Click<QRadioButton>(dialog, "rigidRadioButton");
                   SetText(dialog, "iterations", "20x10x5");
                   Click<QPushButton>(dialog, "confirm");
                 });
      },
      16, 3 },
    { "bias correction", head,
      [&](const std::string& output)
      {
        loadAndSelect(head);
        RunEntry(access, script, "BiasCorrection",
                 [&](QDialog& dialog)
                 {
                   Click<QRadioButton>(dialog, "n4RadioButton");
                   SetText(dialog, "options_maxIterationsName", "10");
                   SetText(dialog, "options_fittingLevelsName", "2");
                   SetText(dialog, "outputImageName", output);
                   Click<QPushButton>(dialog, "confirm");
                 });
      },
      16, 2 },
  };
  for (const Entry& entry : entries)
  {
    SCOPED_TRACE(entry.name);
    // Each result loads beside its source only: the sources lie on other grids.
    window.CloseAllImages();
    script.ClearRecords();
    const std::string output = folder + "/" + entry.name + " result.nii.gz";
    entry.run(output);
    ASSERT_TRUE(ErrorTexts().isEmpty()) << ErrorTexts().join("|").toStdString();
    const imageio_testing::NiftiCodeFields fields = imageio_testing::NiftiCodeFieldsOf(output);
    EXPECT_EQ(fields.datatype, entry.datatype);
    EXPECT_EQ(fields.qformCode, 1);
    EXPECT_EQ(fields.sformCode, entry.sform);
    EXPECT_EQ(fields.intentCode, 1001);
    EXPECT_EQ(fields.intentP1, 2.5f);
    EXPECT_EQ(fields.intentName, "T1 estimate");
    const Float3::Pointer written = ReadImage<Float3>(output);
    const Float3::Pointer grid = ReadImage<Float3>(entry.sform == 3 ? fixed : entry.source);
    ASSERT_TRUE(written && grid);
    EXPECT_EQ(written->GetLargestPossibleRegion(), grid->GetLargestPossibleRegion());
    for (int i = 0; i < 3; ++i)
    {
      EXPECT_NEAR(written->GetOrigin()[i], grid->GetOrigin()[i], 1e-4);
    }
  }

  // The stripped brain holds the source's own values (16-bit, unchanged) on
  // the phantom's brain, zero elsewhere.
  const Float3::Pointer brain = ReadImage<Float3>(folder + "/skull stripping result.nii.gz");
  const Float3::Pointer source = ReadImage<Float3>(head);
  ASSERT_TRUE(brain && source);
  const auto n = brain->GetLargestPossibleRegion().GetNumberOfPixels();
  for (std::size_t i = 0; i < n; ++i)
  {
    const float value = brain->GetBufferPointer()[i];
    ASSERT_TRUE(value == 0.0f || value == source->GetBufferPointer()[i]) << i << ": " << value;
  }
  EXPECT_GE(preprocessing_testing::Dice(brain, files.truth), 0.9);

  // The z-scores are those of the normaliser run on the source directly.
  ZScoringNormalizer normalizer;
  normalizer.SetInputImage(ReadImage<Float3>(t1));
  normalizer.SetInputMask(CreateImageLike<Float3>(ReadImage<Float3>(t1), 0.0f));
  normalizer.SetParameters(5, 95, 3, 3, false);
  normalizer.Update();
  const Float3::Pointer zScores = ReadImage<Float3>(folder + "/z-scoring result.nii.gz");
  ASSERT_TRUE(zScores);
  for (std::size_t i = 0; i < zScores->GetLargestPossibleRegion().GetNumberOfPixels(); ++i)
  {
    ASSERT_EQ(zScores->GetBufferPointer()[i], normalizer.GetOutput()->GetBufferPointer()[i]) << i;
  }
}
