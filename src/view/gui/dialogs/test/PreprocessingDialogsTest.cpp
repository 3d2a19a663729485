/*
 * Drives the preprocessing and analysis dialogs the way a user would, by filling named fields and
 * clicking named buttons, then checks what came out. What comes out is message boxes, file picker
 * requests, the remembered start folder and the parameter structs carried by the dialogs' signals.
 * Where a picker or question needs an answer, it is queued before the click that uses it, and a
 * click with nothing queued counts as a cancelled pick. Signals are collected from the moment the
 * collector is connected, so that happens before the confirm click under test. Steps within a test
 * depend on their order, because typed fields, the start folder, recorded boxes and collected runs
 * all carry over from one step to the next.
 */
#include "DialogTestSupport.h"

#include "ExternalToolPath.h"
#include "TevraGlobals.h"
#include "fBiasCorrectionDialog.h"
#include "fDCM2NIfTIConverter.h"
#include "fDeepMedicDialog.h"
#include "fDeepMedicNormalizer.h"
#include "fDirectionalityDialog.h"
#include "fHistoMatcher.h"
#include "fNarvoSegmentation.h"
#include "fPreprocessingDialog.h"
#include "fSBRTAnalysisDialog.h"
#include "fSBRTNoduleDialog.h"
#include "fSkullStripper.h"
#include "fTexturePipelineDialog.h"
#include "fWhiteStripeObj.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <functional>

using namespace dialog_test;

namespace
{
// Every parameters struct a dialog's typed signal carried.
template <class Parameters>
struct Emitted : std::vector<Parameters>
{
  // Connects at construction and appends each struct as the signal fires. A connection to a plain
  // functor runs directly, so the struct is already in the vector when the click returns. The
  // signal must take the struct by value and be declared in the dialog's own class, otherwise the
  // template arguments do not match.
  template <class Dialog>
  Emitted(Dialog& dialog, void (Dialog::*signal)(Parameters))
  {
    // The lambda holds the address of this collector, so the collector must not be copied or moved
    // while the dialog can still emit.
    QObject::connect(&dialog, signal, [this](Parameters parameters) { this->push_back(parameters); });
  }
};

// This build ships no atlas: both atlas fields start empty (never with names
// of files that are not there). Each input must name an existing file: an
// empty field is asked for, a name that is not a file is said not to exist.
TEST(SkullStrippingDialog, InputsMustBeFilesAndTheOutputNamed)
{
  RegisterSignalTypes();
  const std::string folder = MakeFolder("strip");
  const QString atlas = QString::fromStdString(MakeFile(folder, "atlas.nii.gz"));
  const QString mask = QString::fromStdString(MakeFile(folder, "mask.nii.gz"));
  const QString input = QString::fromStdString(MakeFile(folder, "t1.nii.gz"));
  // Nothing in this test creates the sri24 folder inside the fresh test folder, so this path names
  // no file.
  const QString absent = QString::fromStdString(folder + "/sri24/atlastImage.nii.gz");
  struct Case
  {
    const char* name;
    std::function<void(fSkullStripper&)> change;
    QString message;
  };
  // The rows go through the checks in order: atlas, mask, input, output. Each field is first left
  // out or wrong and then valid in the following rows, so a row's message also proves that the
  // earlier checks passed. The lambdas capture the local paths by reference, which holds because
  // they run only inside this function.
  const Case cases[] = {
    { "nothing filled in", [](fSkullStripper&) {}, "Please specify the reference Atlas." },
    { "an atlas that does not exist", [&](fSkullStripper& d) { Type(d, "referenceImageName", absent); },
      "The reference Atlas '" + absent + "' does not exist; please choose an existing file." },
    { "no mask", [&](fSkullStripper& d) { Type(d, "referenceImageName", atlas); },
      "Please specify the reference Atlas Mask." },
    { "a mask that does not exist",
      [&](fSkullStripper& d)
      {
        Type(d, "referenceImageName", atlas);
        Type(d, "referenceMaskName", "/none.nii.gz");
      },
      "The reference Atlas Mask '/none.nii.gz' does not exist; please choose an existing file." },
    { "no input",
      [&](fSkullStripper& d)
      {
        Type(d, "referenceImageName", atlas);
        Type(d, "referenceMaskName", mask);
      },
      "Please specify the input Image." },
    { "an input that is a folder",
      [&](fSkullStripper& d)
      {
        Type(d, "referenceImageName", atlas);
        Type(d, "referenceMaskName", mask);
        // The folder does exist on disk, so this row separates a check for a regular file from a
        // mere check that the path exists.
        Type(d, "inputImageName", QString::fromStdString(folder));
      },
      "The input Image '" + QString::fromStdString(folder) + "' does not exist; please choose an existing file." },
    { "no output",
      [&](fSkullStripper& d)
      {
        Type(d, "referenceImageName", atlas);
        Type(d, "referenceMaskName", mask);
        Type(d, "inputImageName", input);
      },
      "Please specify the output file." },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ScriptedUserInteraction script;
    // A new dialog and script per row keep the texts and boxes of one row out of the next.
    fSkullStripper dialog;
    // Fields are found by object name, so a second field with the same name would make the typing
    // below ambiguous.
    EXPECT_EQ(dialog.findChildren<QLineEdit*>("referenceImageName").size(), 1);
    EXPECT_EQ(dialog.findChildren<QLineEdit*>("referenceMaskName").size(), 1);
    EXPECT_EQ(Text(dialog, "referenceImageName"), "");
    EXPECT_EQ(Text(dialog, "referenceMaskName"), "");
    c.change(dialog);
    Emitted<SkullStrippingParameters> run(dialog, &fSkullStripper::RunSkullStripping);
    Click(dialog, "confirm");
    // Comparing the whole list proves that exactly one box appears: the dialog stops at the first
    // problem rather than reporting them all.
    EXPECT_EQ(script.MessageTexts(), QStringList{ c.message });
    // This dialog's box has no parent, whereas most of the dialogs below pass themselves as the
    // parent.
    EXPECT_EQ(script.Messages()[0].parent, nullptr);
    EXPECT_EQ(run.size(), 0u);
  }

  ScriptedUserInteraction script;
  fSkullStripper dialog;
  dialog.show();
  Type(dialog, "referenceImageName", atlas);
  Type(dialog, "referenceMaskName", mask);
  Type(dialog, "inputImageName", input);
  // The output folder does not exist, yet the run goes ahead with the path unchanged: the output
  // only has to be named, while the three inputs must be files.
  Type(dialog, "outputImageName", "/no/such/folder/out.nii.gz");
  Emitted<SkullStrippingParameters> run(dialog, &fSkullStripper::RunSkullStripping);
  Click(dialog, "confirm");
  ASSERT_EQ(run.size(), 1u);
  EXPECT_EQ(run[0].referenceAtlas, atlas.toStdString());
  EXPECT_EQ(run[0].referenceMask, mask.toStdString());
  EXPECT_EQ(run[0].inputImage, input.toStdString());
  EXPECT_EQ(run[0].outputImage, "/no/such/folder/out.nii.gz");
  EXPECT_FALSE(dialog.isVisible());
  // The label is looked for by its text among all labels of the dialog, and one match is enough.
  bool running = false;
  for (QLabel* label : dialog.findChildren<QLabel*>())
  {
    running = running || label->text() == "Running...";
  }
  EXPECT_TRUE(running);
}

// No build ships an atlas: the dialog, as shown, says what an atlas is (an
// image of the input's modality with its brain mask on the same grid,
// registered to the input), which file formats it takes, where one comes
// from and where the program looks for one.
TEST(SkullStrippingDialog, TheDialogSaysWhatAnAtlasIsAndWhereOneComesFrom)
{
  fSkullStripper dialog;
  dialog.show();
  // The label gets its real width and wrapped height only once the window is laid out and shown,
  // so measuring it earlier could give a meaningless height.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  auto* help = dialog.findChild<QLabel*>("atlasHelp");
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  EXPECT_GT(help->height(), 2 * help->fontMetrics().height()) << "the text wraps onto several lines";
  // The help text is checked by fragments, so the wording around them may change, but these facts
  // and file names must stay.
  for (const char* words : { "same modality as the input", "brain mask (1 in the brain, 0 elsewhere) on the same grid",
                             "registered to the input", "NIfTI files (.nii or .nii.gz)", "SRI24 or MNI152",
                             "atlastImage.nii.gz and atlasMask.nii.gz in the sri24 folder",
                             "Skull stripping and atlases" })
  {
    EXPECT_TRUE(help->text().contains(words)) << words;
  }
}

// Three pickers are opened in turn: an output pick left unanswered, an input pick and an answered
// output pick. They are recorded in that order, which the indices below rely on.
TEST(SkullStrippingDialog, TheOutputIsSuggestedBesideTheLastPick)
{
  ScriptedUserInteraction script;
  fSkullStripper dialog;
  Click(dialog, "outputImageButton"); // no input yet: no suggestion
  script.QueueFiles({ "/scans/t1.nii.gz" });
  Click(dialog, "inputImageButton");
  script.QueueFiles({ "/scans/stripped.nii.gz" });
  Click(dialog, "outputImageButton");
  ASSERT_EQ(script.Pickers().size(), 3u);
  EXPECT_EQ(script.Pickers()[0].suggestedName, "");
  EXPECT_EQ(script.Pickers()[0].mode, FileRequestMode::SaveFile);
  EXPECT_EQ(script.Pickers()[1].filter, imageFileFilter);
  // Here the start path is the picked file itself and not its folder; the suggestion takes the
  // folder from it, so /scans/t1.nii.gz leads to /scans/skullStrip_Output.nii.gz.
  EXPECT_EQ(script.Pickers()[2].startPath, "/scans/t1.nii.gz");
  EXPECT_EQ(script.Pickers()[2].suggestedName, "/scans/skullStrip_Output.nii.gz");
  EXPECT_EQ(Text(dialog, "outputImageName"), "/scans/stripped.nii.gz");
  EXPECT_EQ(dialog.m_startPath, "/scans/stripped.nii.gz");
}

// The confirm clicks pass through an empty input, a file as input, a valid input without output
// and finally a complete form. Only the last one emits and closes the dialog.
TEST(DicomConversionDialog, TheInputMustBeAFolderAndBoxesBelongToTheDialog)
{
  RegisterSignalTypes();
  const std::string folder = MakeFolder("dicom");
  const std::string file = MakeFile(folder, "slice.dcm");
  ScriptedUserInteraction script;
  fDCM2NIfTIConverter dialog;
  dialog.show();
  // The expected path comes from the same lookup function and not from a literal, so the test does
  // not depend on where the tool is installed.
  EXPECT_EQ(dialog.m_converterPath.toStdString(), externalToolPath("dcm2niix"));
  Emitted<DicomConversionParameters> run(dialog, &fDCM2NIfTIConverter::RunDICOMConverter);
  Click(dialog, "confirm");
  // A file in place of a folder gets the same message as an empty field, which is why that message
  // appears twice in the list below.
  Type(dialog, "inputImageName", QString::fromStdString(file));
  Click(dialog, "confirm");
  // The trailing slash is typed on purpose: it must come through in the emitted input folder
  // unchanged.
  Type(dialog, "inputImageName", QString::fromStdString(folder + "/"));
  Click(dialog, "confirm");
  EXPECT_EQ(script.MessageTexts(),
            (QStringList{ "Please specify the input directory.", "Please specify the input directory.",
                          "Please specify the output directory." }));
  EXPECT_EQ(script.Messages()[2].parent, &dialog);
  // The output folder need not exist when the dialog is confirmed; only an empty field is refused.
  Type(dialog, "outputDirName", "/not/yet/there");
  Click(dialog, "confirm");
  ASSERT_EQ(run.size(), 1);
  EXPECT_EQ(run[0].inputFolder, folder + "/");
  EXPECT_EQ(run[0].outputFolder, "/not/yet/there");
  EXPECT_FALSE(dialog.isVisible());

  // The output picker starts where the input was picked.
  script.QueueFiles({ "/series" });
  Click(dialog, "inputImageButton");
  // The single queued answer went to the input picker, so this pick is cancelled and only the
  // place where it started matters.
  Click(dialog, "outputImageButton");
  EXPECT_EQ(script.Pickers().back().startPath, "/series");
}

// Fields are checked in the order reference, input, output, and only for being empty. None of the
// paths used here is created by the test, yet the last confirm emits them all.
TEST(HistogramMatchingDialog, OnlyEmptyFieldsAreRefusedAndPicksMoveTheStartFolder)
{
  RegisterSignalTypes();
  ScriptedUserInteraction script;
  fHistoMatcher dialog;
  dialog.show();
  dialog.m_startPath = "/last/";
  dialog.SetOutputFile("/last/histoMatch_output.nii.gz");
  Emitted<HistogramMatchingParameters> run(dialog, &fHistoMatcher::RunHistogramMatching);
  // The output set just above is emptied again so that all three refusals can be seen, one per
  // confirm.
  Type(dialog, "outputImageName", "");
  Click(dialog, "confirm");
  script.QueueFiles({ "/reference/ref.nii.gz" });
  Click(dialog, "referenceImageButton");
  Click(dialog, "confirm");
  Type(dialog, "inputImageName", "/none/moving.nii.gz");
  Click(dialog, "confirm");
  EXPECT_EQ(script.MessageTexts(),
            (QStringList{ "Please specify the reference image.", "Please specify the input Image.",
                          "Please specify the output file." }));
  EXPECT_EQ(script.Messages()[0].parent, &dialog);
  // The start folder is the picked file's folder with its trailing slash kept, so
  // /reference/ref.nii.gz gives /reference/. Typing a path does not move it: the input typed from
  // /none leaves it alone.
  EXPECT_EQ(dialog.m_startPath, "/reference/");

  script.QueueFiles({ "/reference/matched.nii.gz" });
  Click(dialog, "outputImageButton");
  const FileRequest save = script.Pickers().back();
  EXPECT_EQ(save.startPath, "/reference/");
  // The output field is still empty at this point, so the suggestion is built from the start
  // folder followed by the default file name.
  EXPECT_EQ(save.suggestedName, "/reference/histoMatch_output.nii.gz");
  Click(dialog, "confirm");
  ASSERT_EQ(run.size(), 1u);
  EXPECT_EQ(run[0].referenceImage, "/reference/ref.nii.gz");
  EXPECT_EQ(run[0].inputImage, "/none/moving.nii.gz");
  EXPECT_EQ(run[0].outputImage, "/reference/matched.nii.gz");
  EXPECT_FALSE(dialog.isVisible());
}

// One dialog is confirmed three times: with its initial values, with axial slicing and edited
// fields, and after going back to a skull-stripped image. Its fields keep their values while it is
// hidden, so each stage starts from the previous one.
TEST(WhiteStripeDialog, ConfirmReadsTheNumbersAndRefusesAFieldThatHoldsNone)
{
  RegisterSignalTypes();
  ScriptedUserInteraction script;
  fWhiteStripeObj dialog;
  dialog.show();
  // No start folder has been set yet, so the default output is just a slash and the default name.
  EXPECT_EQ(Text(dialog, "outputImageName"), "/whiteStripe_output.nii.gz");
  EXPECT_FALSE(IsEnabled(dialog, "sliceStartZ"));
  dialog.m_startPath = "/last/";
  dialog.SetOutputFile("/last/whiteStripe_output.nii.gz");
  Emitted<WhiteStripeParameters> run(dialog, &fWhiteStripeObj::RunWhiteStripe);
  Click(dialog, "confirm");
  ASSERT_EQ(run.size(), 1);
  // This reference points into the collector's vector and may dangle once another struct is
  // appended. All checks on it therefore come before the next confirm.
  const WhiteStripeParameters& initial = run.at(0);
  EXPECT_DOUBLE_EQ(initial.width, 0.05);
  // With no axial slicing chosen, both slice numbers go on as -1 and not as the numbers in the
  // fields.
  EXPECT_EQ(initial.sliceStartZ, -1);
  EXPECT_EQ(initial.sliceStopZ, -1);
  EXPECT_EQ(initial.tissuesMax, 5);
  EXPECT_DOUBLE_EQ(initial.smoothMax, 10.0);
  EXPECT_DOUBLE_EQ(initial.smoothDelta, 0.5);
  EXPECT_EQ(initial.histogramSize, 2000);
  EXPECT_TRUE(initial.t1Image);
  EXPECT_EQ(initial.outputImage, "/last/whiteStripe_output.nii.gz");
  EXPECT_FALSE(dialog.isVisible());

  // Axial slicing, a T2 image, an emptied radius and an emptied output: the
  // empty radius is refused, naming it, and nothing goes on.
  dialog.show();
  Click(dialog, "axialSlicingRadioButton");
  EXPECT_TRUE(IsEnabled(dialog, "sliceStartZ"));
  dialog.SetModalityIndex(1);
  Type(dialog, "twsWidth", "");
  Type(dialog, "outputImageName", "");
  QLineEdit* tissues = Child<QLineEdit>(dialog, "tissuesMax");
  tissues->clear();
  // The 3 is entered by key so that any validator on the field gets to judge it. It is kept
  // although it lies below the range, and it later reaches the run as 3, not raised to the
  // minimum.
  QTest::keyClicks(tissues, "3"); // below the range, yet it may still grow into it
  Click(dialog, "confirm");
  ASSERT_EQ(run.size(), 1);
  // The emptied output draws no box of its own: the one complaint is about the radius.
  EXPECT_EQ(script.MessageTexts(), QStringList{ "The field 'Wstripe_Radius' is empty. Please enter a number (such "
                                                "as 2 or 0.5)." });
  EXPECT_EQ(script.Messages()[0].parent, &dialog);
  EXPECT_TRUE(dialog.isVisible());
  QTest::keyClicks(Child<QLineEdit>(dialog, "twsWidth"), "0.25");
  QTest::mouseClick(Child<QPushButton>(dialog, "confirm"), Qt::LeftButton);
  ASSERT_EQ(run.size(), 2);
  // A copy this time, so it stays valid when the third confirm appends to the vector.
  const WhiteStripeParameters slicing = run.at(1);
  EXPECT_DOUBLE_EQ(slicing.width, 0.25);
  // These are the numbers the slice fields held all along; choosing axial slicing is what makes
  // them go on.
  EXPECT_EQ(slicing.sliceStartZ, 80);
  EXPECT_EQ(slicing.sliceStopZ, 120);
  EXPECT_EQ(slicing.tissuesMax, 3);
  EXPECT_FALSE(slicing.t1Image);
  // An emptied output is not refused but replaced by the start folder plus the default name, here
  // /last/ and whiteStripe_output.nii.gz.
  EXPECT_EQ(slicing.outputImage, "/last/whiteStripe_output.nii.gz");

  // Back to a skull-stripped image: the slice numbers are discarded.
  dialog.show();
  Click(dialog, "skullStrippedRadioButton");
  EXPECT_FALSE(IsEnabled(dialog, "sliceStopZ"));
  Click(dialog, "confirm");
  EXPECT_EQ(run.at(2).sliceStartZ, -1);
  EXPECT_EQ(run.at(2).sliceStopZ, -1);
  EXPECT_EQ(script.Messages().size(), 1u);
}

// Each number field is read in the C locale: a field holding no number (empty,
// words, a decimal comma, decimals in a whole number) is refused with a box
// naming it, and nothing goes on.
TEST(WhiteStripeDialog, AFieldThatHoldsNoNumberIsRefusedByName)
{
  RegisterSignalTypes();
  struct Case
  {
    const char* field;
    QString text;
    QString message;
  };
  const QString number = QStringLiteral("Please enter a number (such as 2 or 0.5).");
  const QString whole = QStringLiteral("Please enter a whole number (such as 5).");
  // Each row spoils one field and leaves the rest at their defaults, so the box must name that
  // field. The two slice rows are refused although no row chooses axial slicing: those fields must
  // hold a number even when their values would be discarded.
  const Case cases[] = {
    { "twsWidth", "abc", "The field 'Wstripe_Radius' holds 'abc', which is not a number. " + number },
    { "twsWidth", "0,05", "The field 'Wstripe_Radius' holds '0,05', which is not a number. " + number },
    { "tissuesMax", "5.5", "The field 'Wstripe_tissuesMax' holds '5.5', which is not a whole number. " + whole },
    { "smoothMax", "", "The field 'Wstripe_smoothMax' is empty. " + number },
    { "smoothDelta", "nan", "The field 'Wstripe_smoothDelta' holds 'nan', which is not a number. " + number },
    { "histSize", "2e3x", "The field 'Wstripe_histSize' holds '2e3x', which is not a whole number. " + whole },
    { "sliceStartZ", "", "The field 'Wstripe_sliceStartZ' is empty. " + whole },
    { "sliceStopZ", "top", "The field 'Wstripe_sliceStopZ' holds 'top', which is not a whole number. " + whole },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.field);
    ScriptedUserInteraction script;
    fWhiteStripeObj dialog;
    dialog.show();
    Emitted<WhiteStripeParameters> run(dialog, &fWhiteStripeObj::RunWhiteStripe);
    Type(dialog, c.field, c.text);
    Click(dialog, "confirm");
    EXPECT_EQ(script.MessageTexts(), QStringList{ c.message });
    EXPECT_TRUE(run.empty());
    EXPECT_TRUE(dialog.isVisible());
  }
}

// The suggestion is the start folder joined directly to the default name, so the start folder has
// to end in a slash. After the pick, the start folder becomes /elsewhere/, again with its slash.
TEST(WhiteStripeDialog, TheOutputPickerSuggestsTheDefaultNameAndMovesTheFolder)
{
  ScriptedUserInteraction script;
  fWhiteStripeObj dialog;
  dialog.m_startPath = "/last/";
  script.QueueFiles({ "/elsewhere/normalised.nii.gz" });
  Click(dialog, "outputImageButton");
  ASSERT_EQ(script.Pickers().size(), 1u);
  EXPECT_EQ(script.Pickers()[0].suggestedName, "/last/whiteStripe_output.nii.gz");
  EXPECT_EQ(script.Pickers()[0].mode, FileRequestMode::SaveFile);
  EXPECT_EQ(Text(dialog, "outputImageName"), "/elsewhere/normalised.nii.gz");
  EXPECT_EQ(dialog.m_startPath, "/elsewhere/");
}
// Fields are required in the order time point 1, time point 2, output folder. The cancelled pick
// adds a box of its own, so three refused confirms and one cancelled pick give the four messages
// below.
TEST(DirectionalityDialog, EmptyFieldsInOrderAndTheFolderOfAPickStartsTheNext)
{
  RegisterSignalTypes();
  ScriptedUserInteraction script;
  fDirectionalityDialog dialog;
  dialog.show();
  Emitted<DirectionalityParameters> run(dialog, &fDirectionalityDialog::RunDirectionalityEstimator);
  Click(dialog, "confirm");
  script.QueueFiles({ "/d/t1/roi.nii.gz" });
  Click(dialog, "roi1ImageButton");
  Click(dialog, "confirm");
  Click(dialog, "roi2ImageButton"); // cancelled
  Type(dialog, "roi2ImageName", "/d/t2/roi.nii.gz");
  Click(dialog, "confirm");
  EXPECT_EQ(script.MessageTexts(),
            (QStringList{ "Please specify the region image of time point 1.",
                          "Please specify the region image of time point 2.", "No file selected; please try again",
                          "Please specify the output folder." }));
  EXPECT_EQ(script.Messages()[0].parent, &dialog);
  EXPECT_EQ(script.Pickers()[1].startPath, "/d/t1/");
  // Neither the cancelled pick nor the typed path of time point 2 moves the start folder; only a
  // completed pick does.
  EXPECT_EQ(dialog.m_startPath, "/d/t1/");
  script.QueueFiles({ "/d/out" });
  Click(dialog, "outputImageButton");
  // A picked folder becomes the start path as it is, without the trailing slash that a picked
  // file's folder has.
  EXPECT_EQ(dialog.m_startPath, "/d/out");
  Click(dialog, "confirm");
  ASSERT_EQ(run.size(), 1);
  EXPECT_EQ(run[0].preRegionFile, "/d/t1/roi.nii.gz");
  EXPECT_EQ(run[0].postRegionFile, "/d/t2/roi.nii.gz");
  EXPECT_EQ(run[0].outputFolder, "/d/out");
  EXPECT_FALSE(dialog.isVisible());
}

// Only the input and the output are required. The mask may stay empty and then goes on as an empty
// string.
TEST(ZScoringDialog, TheMaskIsOptionalAndTheOptionsGoOnAsNumbers)
{
  RegisterSignalTypes();
  ScriptedUserInteraction script;
  fDeepMedicNormalizer dialog;
  dialog.show();
  Emitted<ZScoringParameters> run(dialog, &fDeepMedicNormalizer::RunDeepMedicNormalizer);
  Click(dialog, "confirm");
  script.QueueFiles({ "/scans/t1.nii.gz" });
  Click(dialog, "inputImageButton");
  Click(dialog, "confirm");
  EXPECT_EQ(script.MessageTexts(),
            (QStringList{ "Please specify the input Image.", "Please specify the output file." }));
  EXPECT_EQ(script.Messages()[0].parent, &dialog);

  // A name without an extension is completed, before and after the picker.
  Type(dialog, "outputImageName", "out");
  script.QueueFiles({ "/a/b/result" });
  Click(dialog, "outputImageButton");
  const FileRequest save = script.Pickers().back();
  EXPECT_EQ(save.startPath, "/scans/");
  // The suggestion is the completed name alone, since the folder is passed separately as the start
  // path.
  EXPECT_EQ(save.suggestedName, "out.nii.gz");
  // The picked name is completed as well: /a/b/result becomes /a/b/result.nii.gz in the field and
  // later in the run.
  EXPECT_EQ(Text(dialog, "outputImageName"), "/a/b/result.nii.gz");
  EXPECT_EQ(dialog.m_startPath, "/a/b/");

  Type(dialog, "options_quantileUpperName", "");
  Click(dialog, "confirm");
  ASSERT_EQ(run.size(), 1u);
  EXPECT_EQ(run[0].inputImage, "/scans/t1.nii.gz");
  EXPECT_EQ(run[0].maskImage, "");
  EXPECT_EQ(run[0].outputImage, "/a/b/result.nii.gz");
  // The fields' numbers; an emptied one is 0.
  EXPECT_EQ(run[0].quantileLower, 5.0f);
  // An emptied option is read as 0 here, while the white stripe dialog refuses an empty number
  // field. Exact comparison works because 0, 3 and 5 have exact float values.
  EXPECT_EQ(run[0].quantileUpper, 0.0f);
  EXPECT_EQ(run[0].cutoffLower, 3.0f);
  EXPECT_EQ(run[0].cutoffUpper, 3.0f);
  EXPECT_FALSE(run[0].wholeImageMeanThreshold);

  // A mask given goes on as named.
  dialog.show();
  Type(dialog, "maskImageName", "/scans/mask.nii.gz");
  Click(dialog, "confirm");
  // The second run needs no retyping of input and output, because the hidden dialog kept them.
  ASSERT_EQ(run.size(), 2u);
  EXPECT_EQ(run[1].maskImage, "/scans/mask.nii.gz");
}

// The output is checked before the options, and all option errors share one message. A run is
// emitted only when the output is named and each option parses as its kind of number.
TEST(BiasCorrectionDialog, N4IsChosenWithAHintAndTheOptionsMustBeNumbers)
{
  RegisterSignalTypes();
  ScriptedUserInteraction script;
  fBiasCorrectionDialog dialog;
  dialog.show();
  EXPECT_EQ(dialog.objectName(), "fBiasCorrectorDialog");
  EXPECT_TRUE(dialog.isModal());
  EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
  // N4 is chosen from the start, so Confirm is usable, and the hint says
  // what the choice means.
  EXPECT_TRUE(IsEnabled(dialog, "confirm"));
  auto* n4 = dialog.findChild<QRadioButton*>("n4RadioButton");
  ASSERT_NE(n4, nullptr);
  EXPECT_TRUE(n4->isChecked());
  auto* hint = dialog.findChild<QLabel*>("methodHint");
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->isVisible());
  EXPECT_TRUE(hint->text().contains("N4 (chosen)"));
  EXPECT_TRUE(hint->text().contains("N3 is its predecessor, which is not built in"));
  EXPECT_EQ(Text(dialog, "options_filterNoiseName"), "0.01");
  EXPECT_EQ(Text(dialog, "options_fwhmName"), "0.15");
  std::vector<BiasCorrectionParameters> run;
  QObject::connect(&dialog, &fBiasCorrectionDialog::CallBiasCorrection,
                   [&run](BiasCorrectionParameters parameters) { run.push_back(parameters); });

  // A spline order of 3.5 is a number but not an integer, so it stays wrong until it is replaced
  // below.
  Type(dialog, "options_splineOrderName", "3.5");
  Click(dialog, "confirm"); // the missing output is reported first
  dialog.m_startPath = "/last/";
  script.QueueFiles({ "/last/corrected.nii.gz" });
  Click(dialog, "outputImageButton");
  EXPECT_EQ(script.Pickers().back().suggestedName, "/last/biasCorrect.nii.gz");
  Click(dialog, "confirm");
  // The spline order is repaired before the fwhm is broken, so the second numeric message can only
  // come from the fwhm.
  Type(dialog, "options_splineOrderName", "3");
  Type(dialog, "options_fwhmName", "abc");
  Click(dialog, "confirm");
  const QString numeric = "Check your parameters: parameters should be numeric. Spline order, Otsu bins, max "
                          "iterations, and fitting levels should be integers. Filter noise and fwhm should be "
                          "floating-point values.";
  EXPECT_EQ(script.MessageTexts(), (QStringList{ "Please specify the output file.", numeric, numeric }));
  EXPECT_EQ(script.Messages()[0].parent, &dialog);
  EXPECT_EQ(run.size(), 0u);

  Type(dialog, "options_fwhmName", "0.15");
  // A negative bin count is accepted and passed on as -2: the options are checked for being
  // integers, not for a sensible range.
  Type(dialog, "options_otsuBinsName", "-2");
  Click(dialog, "confirm");
  ASSERT_EQ(run.size(), 1u);
  const BiasCorrectionParameters& parameters = run.at(0);
  EXPECT_EQ(parameters.method, BiasCorrectionParameters::Method::N4);
  EXPECT_EQ(parameters.outputFile, "/last/corrected.nii.gz");
  EXPECT_EQ(parameters.splineOrder, 3);
  EXPECT_EQ(parameters.otsuBins, -2);
  EXPECT_EQ(parameters.maxIterations, 100);
  EXPECT_EQ(parameters.fittingLevels, 4);
  // 0.01 and 0.15 have no exact binary value, hence the tolerant comparison for these two.
  EXPECT_FLOAT_EQ(parameters.filterNoise, 0.01f);
  EXPECT_FLOAT_EQ(parameters.fwhm, 0.15f);
  EXPECT_FALSE(dialog.isVisible());

  // A cancelled output pick empties the field.
  Click(dialog, "outputImageButton");
  EXPECT_EQ(Text(dialog, "outputImageName"), "");
}

// The four image fields share one object name and are told apart by index: 0 is T1CE, 1 is T1, 2
// is T2 and 3 is FL. The run must put each path in the matching member.
TEST(NarvoPipelineDialog, FourImagesAndAFolderInTheirOrder)
{
  RegisterSignalTypes();
  ScriptedUserInteraction script;
  fNarvoSegmentation dialog;
  dialog.show();
  dialog.m_startPath = "/last/";
  Emitted<NarvoParameters> run(dialog, &fNarvoSegmentation::RunNarvoPipeline);
  const char* messages[] = { "Please specify the T1CE Image.", "Please specify the T1 Image.",
                             "Please specify the T2 Image.", "Please specify the FL Image." };
  // Confirm is clicked before the field of the current round is filled, so the message must name
  // the first empty field. In round 2, for example, fields 0 and 1 are filled and the T2 image is
  // asked for.
  for (int box = 0; box < 4; ++box)
  {
    Click(dialog, "Confirm");
    EXPECT_EQ(script.MessageTexts().last(), messages[box]);
    Type(dialog, "inputImageName", QString("/d/s1/image%1.nii.gz").arg(box), box);
  }
  Click(dialog, "Confirm");
  EXPECT_EQ(script.MessageTexts().last(), "Please specify the output file.");
  EXPECT_EQ(script.Messages()[0].parent, &dialog);
  script.QueueFiles({ "/d/s1/t2.nii.gz" });
  // This pick replaces the typed /d/s1/image2.nii.gz, which is why the run below holds t2.nii.gz.
  Click(dialog, "inputImageButton", 2);
  // The four typed paths left the start folder at /last/; the pick then moves it to /d/s1/.
  EXPECT_EQ(script.Pickers().back().startPath, "/last/");
  EXPECT_EQ(dialog.m_startPath, "/d/s1/");
  script.QueueFiles({ "/d/out" });
  Click(dialog, "outputImageButton");
  EXPECT_EQ(script.Pickers().back().startPath, "/d/s1/");
  // The T1 image typed as a user types it.
  QLineEdit* t1 = Child<QLineEdit>(dialog, "inputImageName", 1);
  t1->clear();
  // The space and the quotes must reach the run unaltered, without escaping or trimming.
  QTest::keyClicks(t1, "/d/s1/t1 'x'.nii.gz");
  QTest::mouseClick(Child<QPushButton>(dialog, "Confirm"), Qt::LeftButton);
  ASSERT_EQ(run.size(), 1u);
  EXPECT_EQ(run[0].t1ceImage, "/d/s1/image0.nii.gz");
  EXPECT_EQ(run[0].t1Image, "/d/s1/t1 'x'.nii.gz");
  EXPECT_EQ(run[0].t2Image, "/d/s1/t2.nii.gz");
  EXPECT_EQ(run[0].flairImage, "/d/s1/image3.nii.gz");
  EXPECT_EQ(run[0].outputFolder, "/d/out");
  EXPECT_FALSE(dialog.isVisible());
}
// Choosing a model kind rewrites the model folder, while confirming only checks that the output
// and then the model field are filled.
TEST(DeepLearningDialog, ModelKindsSetTheModelFolderAndConfirmNeedsBothFolders)
{
  RegisterSignalTypes();
  ScriptedUserInteraction script;
  fDeepMedicDialog dialog;
  dialog.show();
  // The tests find the source tree's data folder.
  ASSERT_FALSE(dialog.m_savedModelsFolder.empty());
  // 22 is the length of the expected ending: 9 characters for deepMedic, 1 for the slash and 12
  // for saved_models. Only the ending is compared because the front depends on where the source
  // tree lies.
  EXPECT_EQ(dialog.m_savedModelsFolder.substr(dialog.m_savedModelsFolder.size() - 22), "deepMedic/saved_models");
  const QString models = QString::fromStdString(dialog.m_savedModelsFolder);
  QLineEdit* model = Child<QLineEdit>(dialog, "modelDirName");
  // Index 0 selects brain tumour segmentation, 1 skull stripping and 2 the custom kind. The
  // built-in kinds make the model field read-only and point it at their own subfolder; the custom
  // kind makes it editable and points it at the folder above them.
  dialog.SetDefaultModel(1);
  EXPECT_TRUE(Child<QRadioButton>(dialog, "skullStrippingButton")->isChecked());
  EXPECT_FALSE(Child<QRadioButton>(dialog, "brainTumorSegmentationButton")->isChecked());
  EXPECT_TRUE(model->isReadOnly());
  EXPECT_EQ(model->text(), models + "/skullStripping/");
  dialog.SetDefaultModel(2);
  EXPECT_FALSE(model->isReadOnly());
  EXPECT_EQ(model->text(), models);
  // An index beyond the known kinds falls back to the custom kind.
  dialog.SetDefaultModel(7);
  EXPECT_TRUE(Child<QRadioButton>(dialog, "customButton")->isChecked());

  // A picked model folder holds until the kind is chosen again.
  Click(dialog, "brainTumorSegmentationButton");
  EXPECT_EQ(model->text(), models + "/brainTumorSegmentation/");
  script.QueueFiles({ "/my/model" });
  Click(dialog, "modelDirButton");
  EXPECT_EQ(script.Pickers().back().startPath, models + "/brainTumorSegmentation/");
  EXPECT_EQ(model->text(), "/my/model");
  // The brain tumour button is still checked after the pick, so the test goes to another kind and
  // back to make a real change of choice, which resets the folder.
  Click(dialog, "skullStrippingButton");
  Click(dialog, "brainTumorSegmentationButton");
  EXPECT_EQ(model->text(), models + "/brainTumorSegmentation/");

  Emitted<DeepMedicParameters> run(dialog, &fDeepMedicDialog::RunDeepMedic);
  // With both folders empty, the output is asked for first and the model only after the output is
  // filled.
  model->clear();
  Click(dialog, "Confirm");
  Type(dialog, "outputDirName", "out");
  Click(dialog, "Confirm");
  EXPECT_EQ(script.MessageTexts(),
            (QStringList{ "Please specify the output directory.", "Please specify the model directory." }));
  EXPECT_EQ(script.Messages()[0].parent, &dialog);
  dialog.SetDefaultModel(0);
  // The keys are appended to the text already there, so out becomes out/ß. The run must carry it
  // as UTF-8, where ß is the two bytes C3 9F.
  QTest::keyClicks(Child<QLineEdit>(dialog, "outputDirName"), "/ß");
  QTest::mouseClick(Child<QPushButton>(dialog, "Confirm"), Qt::LeftButton);
  ASSERT_EQ(run.size(), 1u);
  EXPECT_EQ(run[0].modelFolder, (models + "/brainTumorSegmentation/").toStdString());
  EXPECT_EQ(run[0].outputFolder, "out/\xC3\x9F");
  EXPECT_FALSE(dialog.isVisible());

  // The output picker keeps the chosen folder's absolute path.
  script.QueueFiles({ "relative/out" });
  Click(dialog, "outputDirButton");
  EXPECT_EQ(Text(dialog, "outputDirName"), "relative/out");
  // The field keeps the relative path as picked, while the start path is resolved against the
  // current directory: from /work it would be /work/relative/out.
  EXPECT_EQ(dialog.m_startPath, QDir::current().absoluteFilePath("relative/out"));
  Click(dialog, "outputDirButton"); // cancelled
  // A cancelled pick leaves this field alone, whereas in the bias correction dialog it empties the
  // output field.
  EXPECT_EQ(Text(dialog, "outputDirName"), "relative/out");
}

// The folder only has to be named: one that does not exist and one with a space in it both reach
// the run unchanged.
TEST(TexturePipelineDialog, TheOutputFolderGoesOnAsGiven)
{
  RegisterSignalTypes();
  ScriptedUserInteraction script;
  fTexturePipelineDialog dialog;
  dialog.show();
  dialog.m_startPath = "/last/";
  Emitted<TexturePipelineParameters> run(dialog, &fTexturePipelineDialog::RunTextureFeaturePipeline);
  Click(dialog, "Confirm");
  EXPECT_EQ(script.MessageTexts(), QStringList{ "Please specify the output directory." });
  EXPECT_EQ(script.Messages()[0].parent, &dialog);
  Click(dialog, "outputDirButton"); // cancelled
  EXPECT_EQ(dialog.m_startPath, "/last/");
  script.QueueFiles({ "/no/such/folder" });
  Click(dialog, "outputDirButton");
  // Index 1 is the second picker; the cancelled one before it was recorded as well and left the
  // start folder as it was.
  EXPECT_EQ(script.Pickers()[1].startPath, "/last/");
  EXPECT_EQ(dialog.m_startPath, "/no/such/folder");
  Click(dialog, "Confirm");
  ASSERT_EQ(run.size(), 1u);
  EXPECT_EQ(run[0].outputFolder, "/no/such/folder");
  EXPECT_FALSE(dialog.isVisible());

  // A folder typed as a user types it goes on as typed.
  dialog.show();
  QLineEdit* field = Child<QLineEdit>(dialog, "outputDirName");
  field->clear();
  QTest::keyClicks(field, "/d/texture out");
  QTest::mouseClick(Child<QPushButton>(dialog, "Confirm"), Qt::LeftButton);
  ASSERT_EQ(run.size(), 2u);
  EXPECT_EQ(run[1].outputFolder, "/d/texture out");
}

// The radio buttons can be switched, but the browse button and confirm have no visible effect: the
// dialog stays open and the script records nothing. Cancel is what closes it.
TEST(PreprocessingDialog, OnlyCancelActs)
{
  ScriptedUserInteraction script;
  fPreprocessingDialog dialog;
  dialog.show();
  EXPECT_TRUE(Child<QRadioButton>(dialog, "newClassification")->isChecked());
  for (const char* row : { "svmModeFileName", "svmModelButton", "testSubjectsDirectoryName", "existingMasksButton" })
  {
    EXPECT_FALSE(IsEnabled(dialog, row)) << row;
  }
  EXPECT_TRUE(IsEnabled(dialog, "outputDirectoryName"));
  EXPECT_TRUE(IsEnabled(dialog, "cbT2FlairData"));
  EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
  Click(dialog, "createModel");
  EXPECT_TRUE(Child<QRadioButton>(dialog, "createModel")->isChecked());
  // Switching to createModel does not enable the row for existing masks.
  EXPECT_FALSE(IsEnabled(dialog, "existingMaskDirectoryName"));
  Click(dialog, "outputDirectoryButton");
  Click(dialog, "confirm");
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(script.Records().empty());
  Click(dialog, "Cancel");
  EXPECT_FALSE(dialog.isVisible());
}
// The seed image may be left empty, but a path that is given must exist. The dialog hides before
// it emits, so a slower receiver does not run behind an open dialog.
TEST(LungNoduleDialog, AnOptionalSeedImageAndTheLabelValueAfterClosing)
{
  RegisterSignalTypes();
  const std::string seed = MakeFile(MakeFolder("seed"), "seed.nii.gz");
  ScriptedUserInteraction script;
  fSBRTNoduleDialog dialog;
  dialog.show();
  // Starts as true so that a false value later proves both that the signal arrived and that the
  // dialog was already hidden at that moment.
  bool visibleDuringRun = true;
  QObject::connect(&dialog, &fSBRTNoduleDialog::SBRTNoduleParamReady, [&] { visibleDuringRun = dialog.isVisible(); });
  Emitted<SbrtNoduleParameters> ready(dialog, &fSBRTNoduleDialog::SBRTNoduleParamReady);
  Click(dialog, "okButton");
  ASSERT_EQ(ready.size(), 1);
  EXPECT_EQ(ready[0].seedImage, "");
  EXPECT_EQ(ready[0].labelValue, 2);
  EXPECT_FALSE(visibleDuringRun);

  dialog.show();
  Type(dialog, "seedImageName", "/no/seed.nii.gz");
  Click(dialog, "okButton");
  EXPECT_EQ(script.MessageTexts(), QStringList{ "seed image does not exist." });
  // As in the skull stripping dialog, this box has no parent.
  EXPECT_EQ(script.Messages()[0].parent, nullptr);
  EXPECT_TRUE(dialog.isVisible());
  dialog.m_startPath = "/last/";
  script.QueueFiles({ QString::fromStdString(seed) });
  Click(dialog, "seedImageBrowseButton");
  EXPECT_EQ(script.Pickers().back().startPath, "/last/");
  // Picking a seed image does not move the start folder, unlike the picks in several dialogs
  // above.
  EXPECT_EQ(dialog.m_startPath, "/last/");
  QSpinBox* label = Child<QSpinBox>(dialog, "labelValueSpinBox");
  label->setValue(120);
  // The spin box clamps a value above its maximum, so 120 becomes 99, and 99 is what the run
  // receives.
  EXPECT_EQ(label->value(), 99);
  Click(dialog, "okButton");
  ASSERT_EQ(ready.size(), 2);
  EXPECT_EQ(ready[1].seedImage, seed);
  EXPECT_EQ(ready[1].labelValue, 99);
  Click(dialog, "cancelButton");
  // Cancel emits nothing, so the count stays at the two earlier runs.
  EXPECT_EQ(ready.size(), 2);
}

// The first half covers OK, which closes the dialog only for an existing folder; the second half
// uses the download link, which still works on the dialog after it was accepted.
TEST(PrognosticModelingDialog, OkAcceptsAnExistingModelFolderAndTheLinkOffersTheModel)
{
  const std::string folder = MakeFolder("model");
  const std::string file = MakeFile(folder, "VERSION.yaml");
  ScriptedUserInteraction script;
  fSBRTAnalysisDialog dialog;
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Prognostic Modeling");
  for (const char* hidden : { "survivalLabel", "survivalValue", "nodalfailureLabel", "nodalFailureValue" })
  {
    EXPECT_TRUE(IsHidden(dialog, hidden)) << hidden;
  }
  // Counts how often the dialog is closed with a result, so a refused OK shows up as zero entries.
  QSignalSpy finished(&dialog, &QDialog::finished);
  Click(dialog, "okButton");
  // The file exists, so the refusal shows that the path has to be a folder, and it has its own
  // message apart from the one for an empty field.
  Type(dialog, "modelDirLineEdit", QString::fromStdString(file));
  Click(dialog, "okButton");
  EXPECT_EQ(script.MessageTexts(),
            (QStringList{ "Please select model directory.", "Please check the model directory you selected." }));
  EXPECT_EQ(finished.size(), 0);
  Type(dialog, "modelDirLineEdit", QString::fromStdString(folder));
  Click(dialog, "okButton");
  ASSERT_EQ(finished.size(), 1);
  EXPECT_EQ(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
  EXPECT_EQ(dialog.m_startPath.toStdString(), folder);

  // Without an address (never written, or "N.A.") the link says there is no
  // model to download; with one it asks first.
  QSignalSpy downloads(&dialog, &fSBRTAnalysisDialog::DownloadUrl);
  QLabel* link = Child<QLabel>(dialog, "label");
  // Two boxes are already recorded from the refused OK clicks, so the link's boxes are counted
  // from here.
  const std::size_t messagesBefore = script.Messages().size();
  for (const char* absent : { "", "N.A." })
  {
    dialog.m_modelLink = absent;
    // Emitting the label's own signal stands in for a click on the link. Each of the two rounds
    // must add one message box, without a question or a download.
    emit link->linkActivated("#download");
  }
  EXPECT_EQ(downloads.size(), 0);
  EXPECT_TRUE(script.Questions().empty());
  ASSERT_EQ(script.Messages().size(), messagesBefore + 2);
  EXPECT_EQ(script.Messages().back().title, "No pretrained model");
  dialog.m_modelLink = "https://models.example/lung.zip";
  // The answers are used in the order they were queued: the first activation is declined and emits
  // nothing, the second is confirmed and emits the address once.
  script.QueueQuestionAnswer({ QMessageBox::Cancel, false });
  script.QueueQuestionAnswer({ QMessageBox::Ok, false });
  emit link->linkActivated("#download");
  EXPECT_EQ(downloads.size(), 0);
  emit link->linkActivated("#download");
  ASSERT_EQ(downloads.size(), 1);
  EXPECT_EQ(downloads.at(0).at(0).toUrl(), QUrl("https://models.example/lung.zip"));
  EXPECT_EQ(script.Questions()[0].title, "Disclaimer");
  EXPECT_EQ(script.Questions()[0].text, "You are about to download a model trained on HOSK data.\n");
  // After the download request the label must still show its download link.
  EXPECT_TRUE(link->text().contains(">download<"));
}
} // namespace
