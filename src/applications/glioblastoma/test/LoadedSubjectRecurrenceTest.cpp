// The recurrence estimates of the subject in the viewer, without a window:
// the completeness check's texts, the gathering by modality, masks from the
// drawing, the grid check of drawn regions, the preprocessing stages and the
// two runs with their failures.
#include "LoadedSubjectRecurrence.h"
#include "FileSystem.h"
#include "GlioblastomaTestImages.h"
#include "ImageReading.h"
#include "ImageWriting.h"
#include "OutputWritingManager.h"
#include "PreprocessingPipelineClass.h"
#include "RecurrenceEstimator.h"
#include "ScratchHome.h"
#include "TevraGlobals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <sys/stat.h>

#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIteratorWithIndex.h>

namespace
{
using namespace LoadedSubjectRecurrence;
using glioblastoma_testing::Fill;
using glioblastoma_testing::Image3;
using glioblastoma_testing::Image4;
using glioblastoma_testing::MakeImage;

// The default edge of 6 matches Drawing and the series of FullSubject, so images built without an
// explicit size share one grid. Passing another n is how the grid test gets a mismatch.
Image3::Pointer Constant(float value, long n = 6)
{
  auto image = MakeImage({ n, n, n });
  image->FillBuffer(value);
  return image;
}

// The path is made up from the name; the voxels come from the image in memory. The gathering test
// reads the path back as t1cePath, so the "/data/" prefix is part of its expectation.
LoadedImage Loaded(int modality, const Image3::Pointer& image, const std::string& name)
{
  LoadedImage loaded;
  loaded.modality = modality;
  loaded.image = image;
  loaded.fileName = name;
  loaded.fullPath = "/data/" + name;
  return loaded;
}

// A series of the time points' count whose voxel (x, y, z) at t holds 10 t + x.
Image4::Pointer Series(long n, long times)
{
  auto series = Image4::New();
  series->SetRegions(Image4::SizeType{ { static_cast<unsigned long>(n), static_cast<unsigned long>(n),
                                         static_cast<unsigned long>(n), static_cast<unsigned long>(times) } });
  Image4::DirectionType direction;
  direction.Fill(0);
  // Swapping x and y gives a permutation matrix, which is still invertible. The ones must be in
  // place before SetDirection, because ITK refuses a matrix with a zero determinant.
  direction(0, 1) = direction(1, 0) = direction(2, 2) = direction(3, 3) = 1; // not the identity
  series->SetDirection(direction);
  series->Allocate();
  itk::ImageRegionIteratorWithIndex<Image4> it(series, series->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    // The value encodes both time and x, so a volume cut from the wrong time point shows at once:
    // x = 3 at t = 2 holds 10 * 2 + 3 = 23.
    it.Set(static_cast<float>(10 * it.GetIndex()[3] + it.GetIndex()[0]));
  }
  return series;
}

// A drawing with one voxel of each listed label.
Image3::Pointer Drawing(const std::vector<float>& labels, long n = 6)
{
  auto drawing = MakeImage({ n, n, n });
  long x = 0;
  for (float label : labels)
  {
    // The labels go side by side along x from the corner, in list order, so { 4, 1, 2 } fills x =
    // 0, 1 and 2. The list may hold at most n labels, or the index leaves the image.
    glioblastoma_testing::Set(drawing, { x++, 0, 0 }, label);
  }
  return drawing;
}

// The daily log's folders, which the estimator writes into.
void MakeLogFolders()
{
  ::mkdir(settingsFolder.c_str(), 0700);
  ::mkdir(versionFolder.c_str(), 0700);
}

// Keeps the texts, log lines and shares in the order they arrive; the text that comes with a share
// is dropped. Nothing is cleared between runs, so a test that reuses one reporter has to clear it
// or count what is already there.
class RecordingReporter : public Reporter
{
public:
  void MissingData(const std::string& text) override { missing.push_back(text); }
  void Log(const std::string& line) override { lines.push_back(line); }
  void Progress(double share, const std::string&) override { shares.push_back(share); }
  std::vector<std::string> missing;
  std::vector<std::string> lines;
  std::vector<double> shares;
};

// A run's bar: never back, several distinct steps, ending at the whole.
void ExpectMovingBar(const std::vector<double>& shares, std::size_t distinct)
{
  // A fatal assertion leaves this helper but not the test that called it. It stands first because
  // back() on an empty vector is undefined.
  ASSERT_FALSE(shares.empty());
  // Sorted order still allows repeated shares, so the set below counts the different values. A bar
  // that jumped straight to 1.0 would pass the order check but fail the count.
  EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
  EXPECT_GE(std::set<double>(shares.begin(), shares.end()).size(), distinct);
  EXPECT_DOUBLE_EQ(shares.back(), 1.0);
}

// Builds a subject that passes the completeness check when the drawing holds labels 4, 1 and 2.
// Each structural and diffusion image is filled with its own modality number. Tests then take
// single images away with Without.
LoadedSubject FullSubject(const Image3::Pointer& drawing)
{
  LoadedSubject subject;
  subject.drawing = drawing;
  for (int modality :
       { TEVRA::T1, TEVRA::T1Gd, TEVRA::T2, TEVRA::FLAIR, TEVRA::DTI_AX, TEVRA::DTI_FA, TEVRA::DTI_RAD, TEVRA::DTI_TR })
  {
    subject.images.push_back(Loaded(modality, Constant(float(modality)), "m" + std::to_string(modality) + ".nii.gz"));
  }
  LoadedImage perfusion = Loaded(TEVRA::PERFUSION, Constant(1), "perf.nii.gz");
  // The time points travel in series, beside the plain image. A perfusion entry without a series
  // is refused by the gathering, so this line is needed for any run that gathers the subject.
  perfusion.series = Series(6, 3);
  subject.images.push_back(perfusion);
  return subject;
}

// The subject is taken by value, so the caller's list keeps its entries, while the image pointers
// in both still refer to the same voxels. All entries of the modality go, and an absent modality
// changes nothing.
LoadedSubject Without(LoadedSubject subject, int modality)
{
  subject.images.erase(std::remove_if(subject.images.begin(), subject.images.end(),
                                      [modality](const LoadedImage& image) { return image.modality == modality; }),
                       subject.images.end());
  return subject;
}
} // namespace

// The expected texts fix the order output folder, images, labels, and within the labels 4, 1, 2,
// whatever order the drawing has them in. Line breaks are compared exactly, since the text goes
// into the message box as it is.
TEST(LoadedSubjectRecurrence, CompletenessListsWhatIsMissingInOrder)
{
  const auto allLabels = Drawing({ 4, 1, 2 });
  struct Case
  {
    const char* name;
    LoadedSubject subject;
    std::string output;
    bool conventional, perfusion, dti;
    std::string expected;
  };
  // The three flags switch the image checks alone: in "only label 4" all are off and the missing
  // labels are still listed. "nothing loaded" asks for perfusion but not for the conventional
  // images, because that flag is off. A missing DTI_TR is reported under the name apparent
  // diffusion coefficient.
  const std::vector<Case> cases = {
    { "complete", FullSubject(allLabels), "/out", true, true, true, "" },
    { "label 2 missing", FullSubject(Drawing({ 4, 1 })), "/out", true, true, true,
      "\nSegmentation Labels: Edema (Label-2)." },
    { "no output folder", FullSubject(allLabels), "", true, true, true, "Output directory.\n\n" },
    { "T1-Gd and trace missing", Without(Without(FullSubject(allLabels), TEVRA::T1Gd), TEVRA::DTI_TR), "", true, true,
      true, "Output directory.\nConventional Images: T1-Gd.\nDTI Images: Apparent diffusion coefficient.\n\n" },
    { "DTI not required", Without(FullSubject(allLabels), TEVRA::DTI_FA), "/out", true, true, false, "" },
    { "only label 4", FullSubject(Drawing({ 4 })), "/out", false, false, false,
      "\nSegmentation Labels: Non-enhancing tumor (Label-1).\nSegmentation Labels: Edema (Label-2)." },
    { "nothing loaded", LoadedSubject{}, "/out", false, true, false,
      "\nPerfusion Image.\n\n\nSegmentation Labels: Enhancing tumor (Label-4).\nSegmentation Labels: Non-enhancing "
      "tumor (Label-1).\nSegmentation Labels: Edema (Label-2)." },
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(MissingItems(c.subject, c.output, c.conventional, c.perfusion, c.dti), c.expected) << c.name;
  }
  // The heading contributes one line break and the list brings its own leading one, which together
  // make the blank line between them.
  EXPECT_EQ(MissingDataText("\nX."), "Please provide the following items:\n\nX.");
}

// FLAIR is demanded even with default choices, because the drawn estimate grows its region in that
// image. T1-Gd is demanded once distance is chosen, and its absence goes unreported otherwise.
TEST(LoadedSubjectRecurrence, StageInputsOfTheDrawnRegionsAreRequired)
{
  const auto subject = FullSubject(Drawing({ 4, 1, 2 }));
  Choices distance;
  distance.distance = true;
  EXPECT_EQ(MissingStageInputs(subject, distance), "");
  EXPECT_EQ(MissingStageInputs(Without(subject, TEVRA::FLAIR), Choices{}), "\nConventional Images: T2-FLAIR.\n\n");
  EXPECT_EQ(MissingStageInputs(Without(subject, TEVRA::T1Gd), Choices{}), "");
  EXPECT_EQ(MissingStageInputs(Without(subject, TEVRA::T1Gd), distance), "\nConventional Images: T1-Gd.\n\n");
}

TEST(LoadedSubjectRecurrence, GatheringTakesTheLastImageOfAKindAndSplitsSeries)
{
  auto first = Constant(3);
  auto second = Constant(5);
  // The second T1 holds 15 in the plane x = 0 and 5 elsewhere, while the first is a constant 3.
  // The rescaled result therefore tells which of the two was gathered.
  Fill(second, 15, [](const glioblastoma_testing::Index3& i) { return i[0] == 0; });
  auto flair = Constant(400);
  Fill(flair, 100, [](const glioblastoma_testing::Index3& i) { return i[0] == 0; });
  LoadedImage perfusion = Loaded(TEVRA::PERFUSION, Constant(1), "perf.nii.gz");
  perfusion.series = Series(6, 4);
  // Each diffusion map is 255 after rescaling at one voxel of its own: TR at x = 1, FA at x = 2.
  auto trace = Constant(1);
  Fill(trace, 9, [](const glioblastoma_testing::Index3& i) { return i[0] == 1; });
  auto anisotropy = Constant(2);
  Fill(anisotropy, 9, [](const glioblastoma_testing::Index3& i) { return i[0] == 2; });
  LoadedImage t1ce = Loaded(TEVRA::T1Gd, Constant(7), "t1ce.nii.gz");
  // The marker is set on the T1-Gd entry alone, so the gathered value of 1 below must have come
  // from that image.
  t1ce.preprocessingMarker = 1;
  // The order is part of the test: two T1 images show that the later one wins, and the trace
  // precedes the anisotropy so that load order differs from the existing-model order. T2 is left
  // out on purpose to show an empty slot.
  const std::vector<LoadedImage> images = {
    Loaded(TEVRA::T1, first, "first_t1.nii.gz"),
    Loaded(TEVRA::DTI_TR, trace, "tr.nii.gz"),
    Loaded(TEVRA::T1, second, "second_t1.nii.gz"),
    perfusion,
    Loaded(TEVRA::FLAIR, flair, "flair.nii.gz"),
    Loaded(TEVRA::DTI_FA, anisotropy, "fa.nii.gz"),
    t1ce,
    Loaded(TEVRA::CT, Constant(1), "ct.nii.gz"),
    Loaded(TEVRA::DEF, Constant(1), "def.nii.gz"),
  };

  // Both gatherings read the same list, the existing-model one first. If that pass rescaled the
  // loaded FLAIR in place, the drawn pass would find 255 where it expects the original 400, so the
  // order also checks that the inputs are left alone.
  for (bool drawn : { false, true })
  {
    int unknown = 0;
    // The comparison yields 0 or 1, so the counter rises by one for each line with exactly this
    // text and ignores all other log lines.
    const LogLine log = [&unknown](const std::string& line) { unknown += line == "Unknown Image type"; };
    const GatheredImages gathered = drawn ? GatherForDrawnRegions(images, log) : GatherForExistingModel(images, log);
    // The slots are T1-Gd, FLAIR, T1, T2, perfusion and diffusion. A missing image leaves an empty
    // name so that later slots keep their position. The single diffusion slot ends up with the
    // last map gathered: FA when drawn, TR for the existing model.
    EXPECT_EQ(gathered.fileNames, (std::vector<std::string>{ "t1ce.nii.gz", "flair.nii.gz", "second_t1.nii.gz", "",
                                                             "perf.nii.gz", drawn ? "fa.nii.gz" : "tr.nii.gz" }));
    EXPECT_EQ(gathered.t1cePath, "/data/t1ce.nii.gz");
    EXPECT_EQ(gathered.preprocessingMarker, 1);
    EXPECT_FALSE(gathered.t2);
    // Rescaled to [0, 255]: the later T1 (5 and 15) becomes 0 and 255.
    EXPECT_EQ(glioblastoma_testing::At(gathered.t1, { 0, 0, 0 }), 255.0f);
    EXPECT_EQ(glioblastoma_testing::At(gathered.t1, { 1, 0, 0 }), 0.0f);
    // FLAIR stays as loaded for the region growing of the drawn estimate.
    EXPECT_EQ(glioblastoma_testing::At(gathered.flair, { 1, 0, 0 }), drawn ? 400.0f : 255.0f);
    // One volume per time point of the series. The assertion is fatal because the next lines index
    // into the vector.
    ASSERT_EQ(gathered.perfusion.size(), 4u);
    EXPECT_EQ(glioblastoma_testing::At(gathered.perfusion[2], { 3, 1, 1 }), 23.0f);
    // The series was given swapped x and y axes, so an identity here means the direction was reset
    // when the volume was cut out, not carried over.
    EXPECT_TRUE(gathered.perfusion[2]->GetDirection().GetVnlMatrix().is_identity());
    EXPECT_EQ(gathered.perfusion[2]->GetLargestPossibleRegion().GetSize(), Image3::SizeType({ { 6, 6, 6 } }));
    ASSERT_EQ(gathered.dti.size(), 2u);
    // Existing-model order: FA before TR; drawn: load order (TR first). Both rescaled to [0, 255].
    const long firstMapMarker = drawn ? 1 : 2;
    const long secondMapMarker = drawn ? 2 : 1;
    // In each map the marked voxel is the maximum, 9, and the rest the minimum, 1 or 2, so
    // rescaling gives 255 and 0. Checking both marker positions in both maps pins down their order
    // as well as the scaling.
    EXPECT_EQ(glioblastoma_testing::At(gathered.dti[0], { firstMapMarker, 0, 0 }), 255.0f) << drawn;
    EXPECT_EQ(glioblastoma_testing::At(gathered.dti[0], { secondMapMarker, 0, 0 }), 0.0f) << drawn;
    EXPECT_EQ(glioblastoma_testing::At(gathered.dti[1], { secondMapMarker, 0, 0 }), 255.0f) << drawn;
    EXPECT_EQ(glioblastoma_testing::At(gathered.dti[1], { firstMapMarker, 0, 0 }), 0.0f) << drawn;
    EXPECT_EQ(unknown, drawn ? 2 : 4) << drawn; // CT and DEF; the existing-model walk adds the two DTI maps
  }

  // This entry has an image but no series, so there are no time points to split. The gathering
  // throws instead of passing on an empty perfusion list.
  LoadedImage byHand = Loaded(TEVRA::PERFUSION, Constant(1), "marked.nii.gz");
  EXPECT_THROW(GatherForDrawnRegions({ byHand }, nullptr), std::invalid_argument);
}

TEST(LoadedSubjectRecurrence, MasksFromDrawingLabels)
{
  // Unequal sizes and spacings make a mask built with default geometry stand out; with unit
  // spacing the comparison of spacings below would prove nothing.
  auto drawing = MakeImage({ 5, 4, 3 }, { 0.5, 1.0, 2.0 });
  glioblastoma_testing::Set(drawing, { 0, 0, 0 }, 4);
  glioblastoma_testing::Set(drawing, { 1, 0, 0 }, 1);
  glioblastoma_testing::Set(drawing, { 2, 0, 0 }, 2);
  // A value between two labels belongs to neither. The last check asks for 2 and 3 and expects one
  // voxel; rounding or truncating 2.5 would make it two.
  glioblastoma_testing::Set(drawing, { 3, 0, 0 }, 2.5f);
  // Both requested labels become 1 in the mask, not their own label values, and an empty label
  // list gives a mask of zeros.
  const auto tumour = CreateMaskFromDrawingLabels(drawing, { 4, 1 });
  EXPECT_EQ(glioblastoma_testing::CountNonZero(tumour), 2u);
  EXPECT_EQ(glioblastoma_testing::At(tumour, { 0, 0, 0 }), 1.0f);
  EXPECT_EQ(glioblastoma_testing::At(tumour, { 1, 0, 0 }), 1.0f);
  EXPECT_EQ(tumour->GetSpacing(), drawing->GetSpacing());
  EXPECT_EQ(glioblastoma_testing::CountNonZero(CreateMaskFromDrawingLabels(drawing, {})), 0u);
  EXPECT_EQ(glioblastoma_testing::CountNonZero(CreateMaskFromDrawingLabels(drawing, { 2, 3 })), 1u);
}

TEST(LoadedSubjectRecurrence, DrawnRegionsOnAnotherGridAreRefused)
{
  GatheredImages images;
  images.flair = Constant(1);
  // The second time point has the same 6 x 6 x 6 voxels but a spacing of 2 along z. The check must
  // therefore compare spacing as well as size, and look beyond the first time point.
  images.perfusion = { Constant(1), MakeImage({ 6, 6, 6 }, { 1.0, 1.0, 2.0 }) };
  Choices choices;
  EXPECT_NO_THROW(RequireDrawingGrid(Drawing({}), images, choices)); // perfusion not chosen
  choices.perfusion = true;
  try
  {
    RequireDrawingGrid(Drawing({}), images, choices);
    // FAIL returns from the test and does not throw, so the handler below cannot mistake a missing
    // exception for the expected one.
    FAIL() << "a time point on another grid was accepted";
  }
  catch (const std::invalid_argument& error)
  {
    EXPECT_NE(std::string(error.what()).find("The perfusion image lies on another grid"), std::string::npos);
  }
  // With the odd time point removed, the same choices pass, which shows that it alone caused the
  // refusal.
  images.perfusion.pop_back();
  EXPECT_NO_THROW(RequireDrawingGrid(Drawing({}), images, choices));
  // A FLAIR of 7 voxels per edge is refused even with default choices, since region growing on it
  // is needed whatever else is chosen.
  images.flair = Constant(1, 7);
  EXPECT_THROW(RequireDrawingGrid(Drawing({}), images, Choices{}), std::invalid_argument);
}

TEST(LoadedSubjectRecurrence, AFailedEstimateNamesNoMapEvenAfterAnEarlierOne)
{
  // The estimator logs during the run, so the folders must exist before it starts. A failing
  // mkdir, for instance because they are there already, is ignored.
  MakeLogFolders();
  RecurrenceEstimator estimator;
  PreprocessingPipelineClass pipeline;
  OutputWritingManager writer;
  RecordingReporter reporter;
  const std::string output = tevra_testing::MakeScratchDir("output");
  const std::string emptyModel = tevra_testing::MakeScratchDir("model");
  // An earlier run left its map and its name.
  ASSERT_TRUE(WriteImageFile<Image3>(Constant(1), output + "/RecurrenceMap.nii.gz"));
  // Together with the file written above, this puts the estimator in the state a finished run
  // leaves behind. A run that failed without clearing the name would then appear to have produced
  // the old map.
  estimator.mRecurrenceMapFileName = "RecurrenceMap.nii.gz";
  Choices choices;
  choices.conventional = true;

  try
  {
    // The subject is complete, so the run passes the data check and fails later, when the model
    // folder turns out to hold no SVM model. The message must carry both the general failure and
    // the estimator's own reason.
    RunExistingModelEstimate(FullSubject(Drawing({ 4, 1, 2 })), estimator, pipeline, writer, output, emptyModel,
                             choices, reporter);
    FAIL() << "a failed estimate was reported as a map";
  }
  catch (const std::runtime_error& error)
  {
    EXPECT_EQ(std::string(error.what()),
              "The recurrence estimate failed: SVM model file is not present in the directory: " + emptyModel);
  }
  EXPECT_TRUE(estimator.mRecurrenceMapFileName.empty());
  // Both objects have received the output folder even though the run failed, so it is handed over
  // before the estimate is tried.
  EXPECT_EQ(estimator.mCurrentOutputDir, output);
  EXPECT_EQ(writer.m_OutputFolder, output);
  // The four unknown lines come from the subject's four diffusion maps, which the existing-model
  // walk reports as it does in the gathering test. The two mask lines show that the run got as far
  // as the masks before failing.
  EXPECT_EQ(reporter.lines, (std::vector<std::string>{ "Unknown Image type", "Unknown Image type", "Unknown Image type",
                                                       "Unknown Image type", "All images read.",
                                                       "Tumor mask finalized.", "Edema mask finalized." }));

  // Missing data: the box, and nothing else happens.
  reporter.lines.clear();
  // Missing data is not an exception: the caller gets an empty path and the reporter gets the
  // text. A caller thus has to treat an empty result as no map.
  EXPECT_EQ(RunExistingModelEstimate(FullSubject(Drawing({ 4, 1 })), estimator, pipeline, writer, output, emptyModel,
                                     choices, reporter),
            "");
  ASSERT_EQ(reporter.missing.size(), 1u);
  EXPECT_EQ(reporter.missing[0], "Please provide the following items:\n\nSegmentation Labels: Edema (Label-2).");
  EXPECT_TRUE(reporter.lines.empty());
}

namespace
{
// A 20^3 subject: FLAIR 380 to 416 in the box x 6..13, y and z 6..13, or 400
// throughout the box x 4..15 (then a feature without deviation among the
// samples), all in the edema window; 1000 outside; T1, T1-Gd, T2 brighter towards +x. Near voxels (label 1) at
// x = 5..6, far voxels (label 2) at x = 13..14.
LoadedSubject DrawnSubject(Image3::Pointer& drawing, bool uniformFlair)
{
  constexpr long n = 20;
  drawing = MakeImage({ n, n, n });
  LoadedSubject subject;
  subject.drawing = drawing;
  auto flair = MakeImage({ n, n, n });
  flair->FillBuffer(1000);
  itk::ImageRegionIteratorWithIndex<Image3> voxel(flair, flair->GetLargestPossibleRegion());
  for (; !voxel.IsAtEnd(); ++voxel)
  {
    const auto i = voxel.GetIndex();
    const long low = uniformFlair ? 4 : 6;
    const long high = uniformFlair ? 15 : 13;
    if (i[0] >= low && i[0] <= high && i[1] >= 6 && i[1] <= 13 && i[2] >= 6 && i[2] <= 13)
    {
      // At x = 6 with even y the value is 350 + 30 = 380, and at x = 13 with odd y it is 350 + 65
      // + 1 = 416. In this variant the labelled planes x = 5 and x = 14 lie outside the box and
      // hold 1000; the uniform box reaches over both.
      voxel.Set(uniformFlair ? 400.0f : static_cast<float>(350 + 5 * i[0] + i[1] % 2));
    }
  }
  subject.images.push_back(Loaded(TEVRA::FLAIR, flair, "flair.nii.gz"));
  for (int modality : { TEVRA::T1, TEVRA::T1Gd, TEVRA::T2 })
  {
    auto image = MakeImage({ n, n, n });
    Fill(image, 0, [](const glioblastoma_testing::Index3&) { return true; });
    itk::ImageRegionIteratorWithIndex<Image3> it(image, image->GetLargestPossibleRegion());
    for (; !it.IsAtEnd(); ++it)
    {
      // The x term separates the regions: before the modality offset, near voxels hold 50 to 62
      // and far voxels 130 to 142. The last term varies within a plane, so these features keep
      // some deviation inside each region.
      it.Set(static_cast<float>(10 * it.GetIndex()[0] + modality + (it.GetIndex()[1] + it.GetIndex()[2]) % 3));
    }
    subject.images.push_back(Loaded(modality, image, "m" + std::to_string(modality) + ".nii.gz"));
  }
  // Two planes of 8 by 8 voxels for each label give 128 near and 128 far samples.
  for (long z = 6; z <= 13; ++z)
    for (long y = 6; y <= 13; ++y)
    {
      glioblastoma_testing::Set(drawing, { 5, y, z }, 1);
      glioblastoma_testing::Set(drawing, { 6, y, z }, 1);
      glioblastoma_testing::Set(drawing, { 13, y, z }, 2);
      glioblastoma_testing::Set(drawing, { 14, y, z }, 2);
    }
  // This voxel lies between the two regions. The test collects labels 1 and 2, so it belongs to
  // none of the regions handed to the run.
  glioblastoma_testing::Set(drawing, { 9, 9, 9 }, 4);
  return subject;
}

// Lists voxel indices, not physical points, with x running fastest. Exact float comparison in the
// tests works because small whole labels are represented exactly.
IndexList Where(const Image3::Pointer& drawing, const std::function<bool(float)>& test)
{
  IndexList list;
  itk::ImageRegionConstIteratorWithIndex<Image3> it(drawing, drawing->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    if (test(it.Get()))
    {
      list.push_back({ double(it.GetIndex()[0]), double(it.GetIndex()[1]), double(it.GetIndex()[2]) });
    }
  }
  return list;
}
} // namespace

TEST(LoadedSubjectRecurrence, DrawnRegionsGiveAMapThatRisesTowardsTheFarRegion)
{
  MakeLogFolders();
  for (bool uniformFlair : { false, true })
  {
    SCOPED_TRACE(uniformFlair ? "uniform FLAIR" : "varying FLAIR");
    Image3::Pointer drawing;
    const LoadedSubject subject = DrawnSubject(drawing, uniformFlair);
    DrawnRegions regions;
    // The seeds cover both labelled regions, while the tumour is the near region alone, which is
    // what the distance feature is measured against.
    regions.edemaSeeds = Where(drawing, [](float v) { return v == 1 || v == 2; });
    regions.tumour = Where(drawing, [](float v) { return v == 1; });
    regions.nearVoxels = regions.tumour;
    regions.farVoxels = Where(drawing, [](float v) { return v == 2; });
    RecurrenceEstimator estimator;
    PreprocessingPipelineClass pipeline;
    OutputWritingManager writer;
    RecordingReporter reporter;
    // The last folder does not exist yet, so the map can be there only if the run creates its
    // output folder itself.
    const std::string output = tevra_testing::MakeScratchDir("drawn") + "/new";
    Choices choices;
    choices.conventional = true;
    choices.distance = true;

    const std::string map =
      RunDrawnRegionEstimate(subject, regions, estimator, pipeline, writer, output, choices, reporter);
    EXPECT_TRUE(reporter.missing.empty());
    // Gathering, the estimate's start, its training and the end.
    ExpectMovingBar(reporter.shares, 4);
    EXPECT_FALSE(estimator.m_ProgressObserver) << "the bar is the estimator's observer for this run only";
    ASSERT_EQ(map, output + "/RecurrenceMap.nii.gz");
    EXPECT_EQ(estimator.mCurrentOutputDir, output);
    EXPECT_TRUE(orvel::fileExists(output + "/RecurrenceModel/Recurrence_SVM_Model.xml"));
    const auto read = ReadImage<Image3>(map);
    ASSERT_TRUE(read);
    // The edema region is the FLAIR box dilated by 5 voxels; outside it the map holds its background 0.
    EXPECT_EQ(glioblastoma_testing::At(read, { 9, 0, 0 }), 0.0f);
    EXPECT_GT(glioblastoma_testing::At(read, { 9, 17, 9 }), 0.0f);
    const float nearValue = glioblastoma_testing::At(read, { 5, 9, 9 });
    const float farValue = glioblastoma_testing::At(read, { 14, 9, 9 });
    EXPECT_GE(nearValue, 0.0f);
    EXPECT_LE(farValue, 1.0f);
    // The comparison is strict: a map with one value everywhere would satisfy the range checks
    // above but not this one.
    EXPECT_LT(nearValue, farValue);
    EXPECT_EQ(reporter.lines.back(), "Probability map calculated.");
    // The failure cases below run once, on the uniform subject. They need the estimator and output
    // folder of a run that has just succeeded.
    if (!uniformFlair)
    {
      continue;
    }

    // A later run without far voxels fails and names no map, though the earlier map is on disk.
    DrawnRegions nearOnly = regions;
    // The far voxels are removed from a copy, because the full regions are used again further
    // down.
    nearOnly.farVoxels.clear();
    try
    {
      RunDrawnRegionEstimate(subject, nearOnly, estimator, pipeline, writer, output, choices, reporter);
      // A non-fatal failure is recorded here, so the remaining checks on the cleared name and the
      // kept file still run.
      ADD_FAILURE() << "a run without far voxels gave a map";
    }
    catch (const std::runtime_error& error)
    {
      EXPECT_NE(std::string(error.what()).find("far regions of the subjects hold no voxel"), std::string::npos)
        << error.what();
    }
    EXPECT_TRUE(estimator.mRecurrenceMapFileName.empty());
    EXPECT_TRUE(orvel::fileExists(map));

    // Without the FLAIR image the region cannot grow: the box says so before anything runs.
    RecordingReporter second;
    EXPECT_EQ(RunDrawnRegionEstimate(Without(subject, TEVRA::FLAIR), regions, estimator, pipeline, writer, output,
                                     Choices{}, second),
              "");
    ASSERT_EQ(second.missing.size(), 1u);
    EXPECT_EQ(second.missing[0], "Please provide the following items:\n\nConventional Images: T2-FLAIR.\n\n");
  }
}

TEST(LoadedSubjectRecurrence, PreprocessingWritesEveryStage)
{
  GatheredImages images;
  const auto image = [](float base)
  {
    auto result = MakeImage({ 16, 16, 16 });
    itk::ImageRegionIteratorWithIndex<Image3> it(result, result->GetLargestPossibleRegion());
    for (; !it.IsAtEnd(); ++it)
    {
      const auto i = it.GetIndex();
      // A ball around voxel (8, 8, 8) with squared radius below 36. Along the x axis it covers 3
      // to 13, so a base of 200 gives 203 to 213 inside, against a flat background of 5.
      const bool inside = (i[0] - 8) * (i[0] - 8) + (i[1] - 8) * (i[1] - 8) + (i[2] - 8) * (i[2] - 8) < 36;
      it.Set(inside ? base + i[0] : 5.0f);
    }
    return result;
  };
  images.t1ce = image(200);
  images.flair = image(300);
  images.t1 = image(150);
  images.t2 = image(250);
  // The names follow the slot order of the gathering and become part of the output file names, so
  // all six slots are filled although no perfusion or diffusion volume is set.
  images.fileNames = { "t1ce.nii.gz", "flair.nii.gz", "t1.nii.gz", "t2.nii.gz", "perf.nii.gz", "fa.nii.gz" };
  PreprocessingPipelineClass pipeline;
  OutputWritingManager writer;
  // The stages write below this folder, so it has to be set before the sequence runs.
  writer.m_OutputFolder = tevra_testing::MakeScratchDir("stages");
  Choices choices;
  choices.conventional = true;
  choices.perfusion = true; // no time points: nothing under Perfusion
  std::vector<std::string> progress;
  std::vector<double> shares;
  RunPreprocessingSequence(
    images, pipeline, writer, choices, [&progress](const std::string& line) { progress.push_back(line); },
    [&shares](double share) { shares.push_back(share); });
  // Four images denoised and corrected, T2 and T1 registered: ten steps.
  ASSERT_EQ(shares.size(), 10u);
  for (std::size_t i = 0; i < shares.size(); ++i)
  {
    // The total is known from the start: four denoisings, four corrections and two registrations.
    // Each finished step adds a tenth, from 0.1 up to 1.0.
    EXPECT_DOUBLE_EQ(shares[i], static_cast<double>(i + 1) / 10.0) << i;
  }
  for (const char* stage : { "_susan.nii.gz", "_n3.nii.gz", "_registration.nii.gz" })
  {
    // Each suffix is appended to the full name, extension included, as in
    // t1ce.nii.gz_susan.nii.gz. T1-Gd also gets a registration file, although its registration is
    // not one of the ten counted steps.
    EXPECT_TRUE(orvel::fileExists(writer.m_OutputFolder + "/T1CE/t1ce.nii.gz" + std::string(stage))) << stage;
    EXPECT_TRUE(orvel::fileExists(writer.m_OutputFolder + "/T2/t2.nii.gz" + std::string(stage))) << stage;
  }
  EXPECT_FALSE(orvel::directoryExists(writer.m_OutputFolder + "/Perfusion"));
  EXPECT_EQ(progress.size(), 3u);
  EXPECT_EQ(images.t1->GetLargestPossibleRegion(), images.t1ce->GetLargestPossibleRegion());

  GatheredImages incomplete;
  // A perfusion time point is present but the conventional images that the choices ask for are
  // not. The sequence must refuse with an exception, not run into a null image.
  incomplete.perfusion = { image(1) };
  EXPECT_THROW(RunPreprocessingSequence(incomplete, pipeline, writer, choices, nullptr), std::invalid_argument);
}
