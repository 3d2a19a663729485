/*
 * Drives the perfusion derivatives, perfusion alignment, diffusion, population atlas and PCA
 * dialogs by widget name and checks how they answer Confirm and their file pickers. A
 * ScriptedUserInteraction feeds queued files to the pickers and keeps the messages and picker
 * requests for the checks. RunConfirmCases takes a table of cases; a case starts from valid values
 * and spoils a field or two, so the message tells which check fired and in which order. Where the
 * emitted values matter and not just their count, the test goes on with one more dialog filled by
 * hand and reads the parameter struct.
 */
#include "DialogTestSupport.h"

#include "FileSystem.h"
#include "TevraGlobals.h"
#include "fDiffusionEstimator.h"
#include "fPCADialog.h"
#include "fPerfusionAligner.h"
#include "fPerfusionEstimator.h"
#include "fPopulationAtlasDialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <functional>
#include <optional>

using namespace dialog_test;

namespace
{
// One Confirm: what the user changed, and the one message (or none, when the
// dialog must emit and close).
template <typename Dialog>
struct ConfirmCase
{
  // Goes into SCOPED_TRACE, so a failure inside the shared loop still tells which case it belongs
  // to.
  const char* name;
  // Runs after the valid values are in place, so it needs to touch just the fields the case is
  // about; an empty function tests the valid values themselves.
  std::function<void(Dialog&)> change;
  const char* message;
};

// Runs each case on a fresh dialog that setUp fills with valid values first;
// returns the dialogs' emissions counted by the spy that watch makes.
template <typename Dialog>
void RunConfirmCases(const std::vector<ConfirmCase<Dialog>>& cases, const std::function<void(Dialog&)>& setUp,
                     const char* signal, QWidget* (*parentOf)(Dialog&, const char*) = nullptr)
{
  for (const ConfirmCase<Dialog>& c : cases)
  {
    SCOPED_TRACE(c.name);
    // A new script per case keeps the messages of one case out of the next. It is declared before
    // the dialog and therefore destroyed after it.
    ScriptedUserInteraction script;
    Dialog dialog;
    // Without show() the visibility checks below would mean nothing: a dialog that was never shown
    // is not visible, whether or not Confirm closed it.
    dialog.show();
    // The order matters: setUp after change would write the valid values over the very field the
    // case has spoilt.
    setUp(dialog);
    c.change(dialog);
    // Attached after the fields are filled, so it counts what Confirm emits. The signal is given
    // as the text made by SIGNAL(), which lets one runner serve dialogs with differently named
    // signals.
    QSignalSpy emitted(&dialog, signal);
    Click(dialog, "confirm");
    if (c.message != nullptr)
    {
      // Compares the whole list, so a second message after the expected one fails the case as
      // well.
      EXPECT_EQ(script.MessageTexts(), QStringList{ c.message });
      // EXPECT_EQ above does not stop the case, so the first message may be read only after
      // checking that there is one.
      if (!script.Messages().empty())
      {
        EXPECT_EQ(script.Messages()[0].title, "Error");
        // Dialogs whose message parent is of no interest pass no parentOf, and the check is
        // skipped.
        if (parentOf != nullptr)
        {
          EXPECT_EQ(script.Messages()[0].parent, parentOf(dialog, c.message));
        }
      }
      // A refusal has two more halves: nothing is emitted, and the dialog stays open for the user
      // to correct the field.
      EXPECT_EQ(emitted.size(), 0);
      EXPECT_TRUE(dialog.isVisible());
    }
    else
    {
      EXPECT_TRUE(script.Messages().empty());
      EXPECT_EQ(emitted.size(), 1);
      EXPECT_FALSE(dialog.isVisible());
    }
  }
}

QSpinBox* SpinBox(QWidget& dialog, const char* name)
{
  return Child<QSpinBox>(dialog, name);
}

TEST(PerfusionDerivativesDialog, ThresholdsAndMapsAreCheckedBeforeTheRequestGoesOut)
{
  // QSignalSpy stores arguments as QVariant, so the parameter structs must be known to Qt's
  // meta-type system before a spy records them.
  RegisterSignalTypes();
  // Fills just the two paths. Thresholds and map boxes keep the dialog's own defaults, so the case
  // "defaults pass" tests those defaults too.
  const std::function<void(fPerfusionEstimator&)> valid = [](fPerfusionEstimator& d)
  {
    Type(d, "inputImageName", "/dsc.nii.gz");
    Type(d, "outputImageName", "/out");
  };
  // The returned function outlives this call, hence the capture by value; a capture by reference
  // would leave name and value dangling.
  const auto set = [](const char* name, int value)
  { return [=](fPerfusionEstimator& d) { SpinBox(d, name)->setValue(value); }; };
  // The untouched thresholds are a baseline from 0 to 20 and a recovery from 66, as read back
  // further down. Baseline end 50 with recovery start 50 is refused, so the two windows may not
  // even touch. Baseline end 0 equals the baseline start 0 and leaves no window, which is refused
  // with the same message, while recovery end 100 is still accepted.
  RunConfirmCases<fPerfusionEstimator>(
    {
      { "defaults pass", [](fPerfusionEstimator&) {}, nullptr },
      { "no image", [](fPerfusionEstimator& d) { Type(d, "inputImageName", ""); },
        "Please specify the DSC-MRI Image." },
      { "no output", [](fPerfusionEstimator& d) { Type(d, "outputImageName", ""); },
        "Please specify the output folder." },
      { "no map",
        [](fPerfusionEstimator& d)
        {
          // Finds the boxes by type and not by name, so no map stays chosen even if the dialog
          // gets another check box.
          for (QCheckBox* box : d.findChildren<QCheckBox*>())
          {
            box->setChecked(false);
          }
        },
        "Please select at least one of the given three options: ap-rCBV, PH, PSR." },
      { "baseline end meets recovery start",
        [&](fPerfusionEstimator& d)
        {
          set("baselineEndSpinBox", 50)(d);
          set("recoveryStartSpinBox", 50)(d);
        },
        "Please check your baseline and recovery thresholds for validity." },
      { "empty baseline window", set("baselineEndSpinBox", 0),
        "Please check your baseline and recovery thresholds for validity." },
      { "full range", set("recoveryEndSpinBox", 100), nullptr },
    },
    valid, SIGNAL(RunPerfusionMeasuresCalculation(PerfusionDerivativesParameters)));

  // The runner counted emissions; this part reads what one of them carries. It needs a dialog of
  // its own because those of the runner are gone.
  ScriptedUserInteraction script;
  fPerfusionEstimator dialog;
  valid(dialog);
  // Leaves PH as the one map switched on. That is enough to pass, and a PH flag read from one of
  // the other two boxes would come out false.
  Child<QCheckBox>(dialog, "rcbvCheckBox")->setChecked(false);
  Child<QCheckBox>(dialog, "psrCheckBox")->setChecked(false);
  // setValue clamps a value beyond the maximum silently, so 101 must lead to a normal request and
  // not to a message.
  SpinBox(dialog, "recoveryEndSpinBox")->setValue(101);
  QSignalSpy run(&dialog, &fPerfusionEstimator::RunPerfusionMeasuresCalculation);
  Click(dialog, "confirm");
  // ASSERT and not EXPECT: the next line reads the first emission and must not run when there is
  // none.
  ASSERT_EQ(run.size(), 1);
  // The first index picks the emission, the second its argument. value() gives a
  // default-constructed struct when the stored type does not match, so the checks below would then
  // fail on their values.
  const auto arguments = run.at(0).at(0).value<PerfusionDerivativesParameters>();
  EXPECT_EQ(arguments.rcbv, false);
  EXPECT_EQ(arguments.psr, false);
  EXPECT_EQ(arguments.ph, true);
  // Nobody set the next three values: 0, 20 and 66 are the dialog's defaults, and a change of
  // those defaults has to be made here too.
  EXPECT_EQ(arguments.baselineStart, 0);
  EXPECT_EQ(arguments.baselineEnd, 20);
  EXPECT_EQ(arguments.recoveryStart, 66);
  EXPECT_EQ(arguments.recoveryEnd, 100); // the spin box stops at 100
  EXPECT_EQ(arguments.inputImage, "/dsc.nii.gz");
  EXPECT_EQ(arguments.outputFolder, "/out");
}

TEST(PerfusionDerivativesDialog, EachPickerRemembersItsOwnFolder)
{
  ScriptedUserInteraction script;
  fPerfusionEstimator dialog;
  // A queued answer serves the next picker that opens. A click with nothing queued counts as a
  // cancelled picker.
  script.QueueFiles({ "/series/dsc.nii.gz" });
  Click(dialog, "inputImageButton");
  script.QueueFiles({ "/results" });
  Click(dialog, "outputImageButton");
  Click(dialog, "inputImageButton"); // cancelled
  // The cancelled third picker must not wipe the path chosen by the first.
  EXPECT_EQ(Text(dialog, "inputImageName"), "/series/dsc.nii.gz");
  ASSERT_EQ(script.Pickers().size(), 3u);
  EXPECT_EQ(script.Pickers()[0].filter, imageFileFilter);
  // The output picker does not start from the image path chosen just before, so the two buttons
  // share no start path. The third request, from the image button again, starts at the image file
  // itself and not at its folder.
  EXPECT_EQ(script.Pickers()[1].startPath, "");
  EXPECT_EQ(script.Pickers()[2].startPath, "/series/dsc.nii.gz");
}

TEST(PerfusionAlignmentDialog, EmptyFieldsAreRefusedInOrderAndTheRestIsParsed)
{
  RegisterSignalTypes();
  // Fills the two paths that have no usable default. The numbers come from the dialog's defaults,
  // which the last part of the test reads back.
  const std::function<void(fPerfusionAligner&)> valid = [](fPerfusionAligner& d)
  {
    Type(d, "inputImageName", "/dsc.nii.gz");
    Type(d, "outputImageName", "/aligned");
  };
  // Several line edits of this form share one object name, so the index picks among them: for
  // inputEchoTimeName, 0 is the time resolution, 1 the intensity drop and 2 the maximum before the
  // drop.
  const auto clear = [](const char* name, int index = 0)
  { return [=](fPerfusionAligner& d) { Type(d, name, "", index); }; };
  // Empty fields are named one at a time, the earliest check winning. Texts are parsed whole: "2s"
  // is not cut down to 2, nor "1.5" to 1. The messages quote both the field's label and its text,
  // so renaming a label in the form breaks these cases.
  RunConfirmCases<fPerfusionAligner>(
    {
      { "defaults pass", [](fPerfusionAligner&) {}, nullptr },
      { "no image", clear("inputImageName"), "Please specify the DSC-MRI Image." },
      { "no points before, later fields empty too",
        [&](fPerfusionAligner& d)
        {
          // Empties two fields but expects one message, which shows that the number of points is
          // checked before the output folder.
          clear("inputBeforePointsName")(d);
          clear("outputImageName")(d);
        },
        "Please specify the number of points to pick before the drop." },
      { "no points after", clear("inputAfterPointsName"),
        "Please specify the number of points to pick after the drop." },
      { "no time resolution", clear("inputEchoTimeName", 0), "Please specify the echo time." },
      { "no maximum before the drop", clear("inputEchoTimeName", 2),
        "Please specify the maximum intensity before the drop in the mean curve." },
      { "no drop", clear("inputEchoTimeName", 1), "Please specify the intensity drop in the mean curve." },
      { "no output", clear("outputImageName"), "Please specify the output folder." },
      { "the mask is optional", clear("inputMaskName"), nullptr },
      // A field that holds no number is refused by its label, never read as 0.
      { "an emptied desired resolution", clear("outputEchoTimeName"),
        "The field 'Desired Time-resolution (seconds)' is empty. Please enter a number (such as 2 or 0.5)." },
      { "a time resolution that is not a number", [](fPerfusionAligner& d) { Type(d, "inputEchoTimeName", "2s"); },
        "The field 'Time-resolution (seconds)' holds '2s', which is not a number. Please enter a number (such as 2 "
        "or 0.5)." },
      { "points before the drop with decimals",
        [](fPerfusionAligner& d) { Type(d, "inputBeforePointsName", "1.5"); },
        "The field '# of Points before drop' holds '1.5', which is not a whole number. Please enter a whole number "
        "(such as 5)." },
      { "a drop that is not a number", [](fPerfusionAligner& d) { Type(d, "inputEchoTimeName", "many", 1); },
        "The field 'Intensity drop in mean curve inside ROI' holds 'many', which is not a whole number. Please enter "
        "a whole number (such as 5)." },
    },
    valid,
    SIGNAL(RunPerfusionAlignmentCalculation(PerfusionAlignmentParameters)));

  ScriptedUserInteraction script;
  fPerfusionAligner dialog;
  valid(dialog);
  // The validators refuse keystrokes that cannot lead into range.
  QLineEdit* before = Child<QLineEdit>(dialog, "inputBeforePointsName");
  // Typed keys are added to the text already there, so the default has to go first.
  before->clear();
  // The keys arrive one by one: 1, 10 and 100 are taken, and the last 0 is dropped because 1000 is
  // out of range. The field therefore ends at 100.
  QTest::keyClicks(before, "1000");
  EXPECT_EQ(before->text(), "100");
  before->clear();
  // Three digits above 100 are still in range. This 150 also stays in the field and is the
  // pointsBefore expected in the request.
  QTest::keyClicks(before, "150");
  EXPECT_EQ(before->text(), "150");
  // Collects the structs through a typed connection instead of a spy, so no QVariant conversion
  // stands between the signal and the checks.
  std::vector<PerfusionAlignmentParameters> run;
  QObject::connect(&dialog, &fPerfusionAligner::RunPerfusionAlignmentCalculation,
                   [&run](PerfusionAlignmentParameters parameters) { run.push_back(parameters); });
  Click(dialog, "confirm");
  ASSERT_EQ(run.size(), 1u);
  const PerfusionAlignmentParameters& arguments = run.at(0);
  // Apart from pointsBefore, the numbers here are the form's defaults. 2.0 and 1.0 are exact in
  // binary, so comparing doubles with EXPECT_EQ is sound.
  EXPECT_EQ(arguments.echoTime, 2.0);
  EXPECT_EQ(arguments.outputEchoTime, 1.0);
  EXPECT_EQ(arguments.pointsBefore, 150);
  EXPECT_EQ(arguments.pointsAfter, 15);
  // Drop and maximum come from two fields with the same object name. Their different values, 100
  // and 300, would show a mix-up of the indexes.
  EXPECT_EQ(arguments.intensityDrop, 100);
  EXPECT_EQ(arguments.intensityBeforeDrop, 300);
  EXPECT_EQ(arguments.inputImage, "/dsc.nii.gz");
  // The mask was never chosen, so the prompt shown in its field goes out as the path. A receiver
  // cannot tell a missing mask by testing for an empty string.
  EXPECT_EQ(arguments.maskImage, "Select Mask File");
  EXPECT_EQ(arguments.outputFolder, "/aligned");
}

TEST(PerfusionAlignmentDialog, TheMaskPickerReplacesThePromptAndRemembersItsFolder)
{
  ScriptedUserInteraction script;
  fPerfusionAligner dialog;
  // The object name differs from the class name fPerfusionAligner, so a lookup by class name would
  // miss this dialog.
  EXPECT_EQ(dialog.objectName(), "fPerfusionAlignmentDialog");
  script.QueueFiles({ "/masks/roi.nii.gz" });
  // Image and mask button share an object name; index 1 is the mask button.
  Click(dialog, "inputImageButton", 1);
  script.QueueFiles({ "/out/first" });
  Click(dialog, "outputImageButton");
  script.QueueFiles({ "/out/second" });
  // The same button again: the new choice must replace the first one in the field, and the picker
  // must open at the first one.
  Click(dialog, "outputImageButton");
  EXPECT_EQ(Text(dialog, "inputMaskName"), "/masks/roi.nii.gz");
  EXPECT_EQ(Text(dialog, "outputImageName"), "/out/second");
  ASSERT_EQ(script.Pickers().size(), 3u);
  EXPECT_EQ(script.Pickers()[2].startPath, "/out/first");
}

// Tells which parent a message box of the diffusion dialog should have: none for the box about
// missing maps, the dialog for the others. It goes by the start of the message, so rewording that
// text needs a change here as well. RunConfirmCases takes it as a plain function pointer.
QWidget* DiffusionMessageParent(fDiffusionEstimator& dialog, const char* message)
{
  return QString(message).startsWith("Please select at least one") ? nullptr : &dialog;
}

TEST(DiffusionDerivativesDialog, InputFilesMustExistAndOneMapMustBeChosen)
{
  RegisterSignalTypes();
  // The files have to exist on disk, because this dialog refuses a path that leads nowhere with
  // the same message as an empty field.
  const std::string folder = MakeFolder("dwi");
  const QString dwi = QString::fromStdString(MakeFile(folder, "dwi.nii.gz"));
  const QString mask = QString::fromStdString(MakeFile(folder, "mask.nii.gz"));
  const QString bval = QString::fromStdString(MakeFile(folder, "dwi.bval"));
  const QString bvec = QString::fromStdString(MakeFile(folder, "dwi.bvec"));
  const std::function<void(fDiffusionEstimator&)> valid = [=](fDiffusionEstimator& d)
  {
    Type(d, "inputImageName", dwi);
    Type(d, "inputMaskName", mask);
    Type(d, "inputBvalName", bval);
    // The b-vector field and the fixed image field share the object name inputBvecName: index 0 is
    // the b-vector file, index 1 the fixed image.
    Type(d, "inputBvecName", bvec, 0);
    Type(d, "outputImageName", QString::fromStdString(folder + "/maps"));
  };
  // All five boxes must be cleared, since a single map left on is enough for Confirm to go
  // through.
  const auto uncheckMaps = [](fDiffusionEstimator& d)
  {
    for (const char* map : { "faCheckBox", "rdCheckBox", "adCheckBox", "adcCheckBox", "b0CheckBox" })
    {
      SetChecked(d, map, false);
    }
  };
  // Registration and fixed image depend on each other one way: registration without an image is
  // refused, but an image without registration passes.
  RunConfirmCases<fDiffusionEstimator>(
    {
      { "all valid", [](fDiffusionEstimator&) {}, nullptr },
      { "missing DWI", [](fDiffusionEstimator& d) { Type(d, "inputImageName", "/none.nii.gz"); },
        "Please specify the input image." },
      { "empty mask", [](fDiffusionEstimator& d) { Type(d, "inputMaskName", ""); }, "Please specify the mask image." },
      { "missing b-values, output empty too",
        [](fDiffusionEstimator& d)
        {
          // Both this file and the output folder are wrong, and the one message names the file, so
          // the inputs are checked before the output.
          Type(d, "inputBvalName", "/none.bval");
          Type(d, "outputImageName", "");
        },
        "Please specify the BVal file." },
      { "missing gradients", [](fDiffusionEstimator& d) { Type(d, "inputBvecName", "/none.bvec", 0); },
        "Please specify the BVec file." },
      { "registration without fixed image", [](fDiffusionEstimator& d) { SetChecked(d, "registrationCheckBox", true); },
        "In order to register output, please specify a fixed image." },
      { "fixed image without registration", [](fDiffusionEstimator& d) { Type(d, "inputBvecName", "/fixed", 1); },
        nullptr },
      { "no output folder", [](fDiffusionEstimator& d) { Type(d, "outputImageName", ""); },
        "Please specify the output directory." },
      { "no map", uncheckMaps,
        "Please select at least one of the given options: Axial diffusivity, fractional anisotropy, radial "
        "diffusivity, apparent diffusion coefficient, extract b0" },
    },
    valid,
    SIGNAL(RunDiffusionMeasuresCalculation(DiffusionMeasuresParameters)),
    DiffusionMessageParent);

  ScriptedUserInteraction script;
  fDiffusionEstimator dialog;
  valid(dialog);
  // One map off while the other four keep their default, so a flag wired to the wrong box shows
  // up.
  SetChecked(dialog, "adCheckBox", false);
  Type(dialog, "inputBvecName", "/fixed.nii.gz", 1);
  QSignalSpy run(&dialog, &fDiffusionEstimator::RunDiffusionMeasuresCalculation);
  Click(dialog, "confirm");
  ASSERT_EQ(run.size(), 1);
  const auto arguments = run.at(0).at(0).value<DiffusionMeasuresParameters>();
  EXPECT_EQ(arguments.inputImage, dwi.toStdString());
  // Checked together with the fixed image below, because the two texts come from fields of the
  // same name and could be swapped.
  EXPECT_EQ(arguments.bVectorFile, bvec.toStdString());
  EXPECT_FALSE(arguments.axialDiffusivity);
  // The trace flag belongs to the box adcCheckBox, the map users see as apparent diffusion
  // coefficient.
  EXPECT_TRUE(arguments.fractionalAnisotropy && arguments.radialDiffusivity && arguments.trace && arguments.b0);
  EXPECT_EQ(arguments.outputFolder, folder + "/maps");
  EXPECT_FALSE(arguments.registration);
  // The path goes out even though registration is off, so a receiver has to look at the
  // registration flag and not at whether a path is present.
  EXPECT_EQ(arguments.registrationFixedImage, "/fixed.nii.gz");
}

// The map named Apparent Diffusion Coefficient holds the trace (3 x MD): the
// shown dialog says so under the map choices and in the box's tooltip.
TEST(DiffusionDerivativesDialog, SaysTheApparentDiffusionCoefficientMapHoldsTheTrace)
{
  fDiffusionEstimator dialog;
  dialog.show();
  // The sizes and positions below are final only once the window is laid out, which is why the
  // test waits for the window to appear.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  auto* note = dialog.findChild<QLabel*>("traceNote");
  auto* box = dialog.findChild<QCheckBox*>("adcCheckBox");
  ASSERT_NE(note, nullptr);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(note->isVisible());
  // geometry() is relative to the parent widget, so this comparison holds its meaning only while
  // note and box share one parent.
  EXPECT_GT(note->geometry().top(), box->geometry().top()) << "the note stands under the map choices";
  // A label smaller than its size hint clips its text, so height and width are both held against
  // the hint.
  EXPECT_GE(note->height(), note->sizeHint().height()) << "every line of the note is shown";
  EXPECT_GE(note->width(), note->sizeHint().width()) << "the whole of each line is shown";
  // Note and tooltip must carry the same facts. With eigenvalues 1, 2 and 3 the map holds 6 while
  // the mean diffusivity is 2, hence the advice to divide by 3.
  for (const QString& text : { note->text(), box->toolTip() })
  {
    EXPECT_TRUE(text.contains("holds the tensor's trace (l1 + l2 + l3)")) << text.toStdString();
    EXPECT_TRUE(text.contains("three times the mean diffusivity")) << text.toStdString();
    EXPECT_TRUE(text.contains("Divide it by 3")) << text.toStdString();
  }
}

TEST(DiffusionDerivativesDialog, PickersFilterByKindOfFile)
{
  ScriptedUserInteraction script;
  fDiffusionEstimator dialog;
  // The order of the clicks is the order of the picker requests checked below. No file is queued,
  // so all four pickers are cancelled.
  for (const char* button : { "inputImageButton", "inputBvalButton", "inputBvecButton", "inputRegistrationFile" })
  {
    Click(dialog, button);
  }
  ASSERT_EQ(script.Pickers().size(), 4u);
  EXPECT_EQ(script.Pickers()[0].filter, imageFileFilter);
  EXPECT_EQ(script.Pickers()[1].filter, "*.bval");
  EXPECT_EQ(script.Pickers()[2].filter, "*.bvec");
  EXPECT_EQ(script.Pickers()[3].filter, "*.nii.gz");
  // The cancelled b-vector picker must leave its field as it was.
  EXPECT_EQ(Text(dialog, "inputBvecName", 0), "");
}

TEST(PopulationAtlasDialog, OutputFolderFirstThenTheLabelAndAtlasFiles)
{
  RegisterSignalTypes();
  const std::string folder = MakeFolder("atlas");
  // Label file and atlas are real files, because the dialog tells an empty field from a missing
  // file and has a message for each.
  const QString labels = QString::fromStdString(MakeFile(folder, "labels.csv"));
  const QString atlas = QString::fromStdString(MakeFile(folder, "atlas.nii.gz"));
  const QString output = QString::fromStdString(folder + "/atlases");
  // The box gives the reason the system gave for the folder it could not make.
  const std::string notMade = "The folder '" + folder + "/atlases/x/y' could not be created: No such file or directory.";
  const std::function<void(fPopulationAtlasDialog&)> valid = [=](fPopulationAtlasDialog& d)
  {
    Type(d, "inputfileName", labels);
    Type(d, "inputAtlasName", atlas);
    Type(d, "outputdirectoryName", output);
  };
  // The Confirm button of this form is "Confirm"; the shared runner clicks
  // "confirm", so the cases here are run by hand.
  const std::vector<ConfirmCase<fPopulationAtlasDialog>> cases = {
    { "nothing", [](fPopulationAtlasDialog& d) { Type(d, "outputdirectoryName", ""); },
      "Please specify the output directory." },
    { "output under a missing folder",
      [&](fPopulationAtlasDialog& d) { Type(d, "outputdirectoryName", output + "/x/y"); }, notMade.c_str() },
    { "no label file", [](fPopulationAtlasDialog& d) { Type(d, "inputfileName", ""); },
      "Please specify the label file (.csv)." },
    { "missing label file", [](fPopulationAtlasDialog& d) { Type(d, "inputfileName", "/none.csv"); },
      "Label file (.csv) does not exist." },
    { "no atlas", [](fPopulationAtlasDialog& d) { Type(d, "inputAtlasName", ""); },
      "Please specify the atlas file (.nii,.nii.gz)." },
    { "missing atlas", [](fPopulationAtlasDialog& d) { Type(d, "inputAtlasName", "/none.nii.gz"); },
      "Atlas file (.nii, .nii.gz) does not exist." },
  };
  // Each case here expects a message, so the null branch of the shared runner is not needed. The
  // output cases come first as in the dialog; "/x/y" fails because its parent x is missing and
  // just the last level of a path would be made.
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    ScriptedUserInteraction script;
    fPopulationAtlasDialog dialog;
    dialog.show();
    valid(dialog);
    c.change(dialog);
    // A plain counter is enough, since a refused Confirm has no arguments worth reading.
    int emitted = 0;
    QObject::connect(&dialog, &fPopulationAtlasDialog::GeneratePopualtionAtlas, [&] { ++emitted; });
    Click(dialog, "Confirm");
    EXPECT_EQ(script.MessageTexts(), QStringList{ c.message });
    EXPECT_EQ(emitted, 0);
    EXPECT_TRUE(dialog.isVisible());
  }
  // The missing output folder was made although the label file was refused.
  EXPECT_TRUE(orvel::directoryExists(output.toStdString()));

  // The valid run comes last and on a fresh dialog; its output folder already exists by now, which
  // must be accepted as well.
  ScriptedUserInteraction script;
  fPopulationAtlasDialog dialog;
  dialog.show();
  valid(dialog);
  std::vector<PopulationAtlasParameters> run;
  QObject::connect(&dialog, &fPopulationAtlasDialog::GeneratePopualtionAtlas,
                   [&](const PopulationAtlasParameters& parameters) { run.push_back(parameters); });
  Click(dialog, "Confirm");
  ASSERT_EQ(run.size(), 1u);
  EXPECT_EQ(run[0].subjectList, labels.toStdString());
  EXPECT_EQ(run[0].atlasFile, atlas.toStdString());
  EXPECT_EQ(run[0].outputFolder, output.toStdString());
  EXPECT_FALSE(dialog.isVisible());
}

TEST(PopulationAtlasDialog, PickersStartAtTheWindowsFolderAndKeepFieldsOnCancel)
{
  ScriptedUserInteraction script;
  fPopulationAtlasDialog dialog;
  // The start folder is a public member, set here from outside as the main window does before
  // showing the dialog.
  dialog.m_startPath = "/last";
  script.QueueFiles({ "/last/labels.csv" });
  Click(dialog, "inputfileButton");
  // Nothing is queued for this click or the next, so both pickers are cancelled; the label path
  // from the first click has to survive.
  Click(dialog, "inputfileButton");
  Click(dialog, "inputAtlasButton");
  EXPECT_EQ(Text(dialog, "inputfileName"), "/last/labels.csv");
  EXPECT_EQ(dialog.m_startPath, "/last");
  ASSERT_EQ(script.Pickers().size(), 3u);
  EXPECT_EQ(script.Pickers()[0].filter, "Labels (*.csv)");
  EXPECT_EQ(script.Pickers()[1].startPath, "/last");
  EXPECT_EQ(script.Pickers()[2].filter, imageFileFilter);
  // Two cancelled pickers give two messages, and the successful first one gives none.
  EXPECT_EQ(script.MessageTexts(),
            (QStringList{ "No file selected; please try again", "No file selected; please try again" }));
}

// The two PCA requests, each as its struct.
struct PcaRequests
{
  // Both signals carry the same struct type, so separate lists are what shows which of the two was
  // emitted.
  std::vector<PerfusionPCAParameters> extract;
  std::vector<PerfusionPCAParameters> apply;

  // The connections keep the address of this object, so it must not be copied or moved and has to
  // stay alive while the dialog can emit.
  explicit PcaRequests(fPCADialog& dialog)
  {
    QObject::connect(&dialog, &fPCADialog::TrainNewPCAModel,
                     [this](PerfusionPCAParameters parameters) { extract.push_back(parameters); });
    QObject::connect(&dialog, &fPCADialog::ExistingModelBasedPCAEstimate,
                     [this](PerfusionPCAParameters parameters) { apply.push_back(parameters); });
  }
};

TEST(PCADialog, ModesChecksAndTheTwoRequests)
{
  const QString input = QString::fromStdString(MakeFolder("subjects"));
  // The folder "out" is not made here: creating it is left to Confirm and checked below.
  const QString output = QString::fromStdString(MakeFolder("pca") + "/out");
  const QString parameters = QString::fromStdString(MakeFolder("parameters"));
  ScriptedUserInteraction script;
  fPCADialog dialog;
  dialog.show();
  PcaRequests requests(dialog);
  // The dialog opens in extract mode, where the row for existing parameters has no use and is
  // hidden.
  EXPECT_TRUE(IsHidden(dialog, "parametersDirectoryName"));
  EXPECT_EQ(Child<QGroupBox>(dialog, "optionsGroup")->title(), "Optional Parameters");

  // Four Confirms, three refusals. With both fields empty the input is named. With a missing input
  // folder and no output, the output is named. With both filled, the missing input folder is found
  // at last. So both fields are checked for being filled before the input is looked up on disk.
  Click(dialog, "confirm");
  Type(dialog, "inputDirectoryName", input + "/missing");
  Click(dialog, "confirm");
  Type(dialog, "outputDirectoryName", output);
  Click(dialog, "confirm");
  Type(dialog, "inputDirectoryName", input);
  Click(dialog, "confirm"); // extract mode, no number and no variance
  EXPECT_EQ(script.MessageTexts(),
            (QStringList{ "Please specify a valid input directory.", "Please specify a valid output directory.",
                          "The input directory does not exist. Please specify a valid input directory." }));
  EXPECT_TRUE(orvel::directoryExists(output.toStdString()));
  ASSERT_EQ(requests.extract.size(), 1u);
  EXPECT_EQ(requests.extract[0].inputFolder, input.toStdString());
  EXPECT_EQ(requests.extract[0].outputFolder, output.toStdString());
  EXPECT_EQ(requests.extract[0].modelFolder, "");
  // Extract mode needs neither limit. Both optionals must be empty and not 0, so that "not given"
  // stays apart from a number.
  EXPECT_FALSE(requests.extract[0].componentCount);
  EXPECT_FALSE(requests.extract[0].variancePercent);
  EXPECT_FALSE(dialog.isVisible());

  // The successful Confirm closed the dialog. The same one is shown again, with input and output
  // still filled from the first half.
  dialog.show();
  Click(dialog, "applyParametersRadioButton");
  EXPECT_FALSE(IsHidden(dialog, "parametersDirectoryName"));
  Type(dialog, "parametersDirectoryName", parameters + "/missing");
  Click(dialog, "confirm");
  Type(dialog, "parametersDirectoryName", parameters);
  // Apply mode is stricter than extract mode: without a count or a variance it asks for one of
  // them.
  Click(dialog, "confirm");
  QLineEdit* number = Child<QLineEdit>(dialog, "numberOfImagesName");
  // The field takes letters, so the check happens at Confirm. Any text in it, valid or not, hides
  // the variance field.
  QTest::keyClicks(number, "x3");
  EXPECT_TRUE(IsHidden(dialog, "varianceName"));
  // The script keeps the messages of the whole test, so mid(3) below skips the three from the
  // extract half.
  Click(dialog, "confirm");
  // A count that is not a whole number is refused by the field's name; it
  // never goes on as 0.
  EXPECT_EQ(script.MessageTexts().mid(3),
            (QStringList{ "The PCA parameters directory doesn't exist.",
                          "Please specify either the number of PCA images to produce or the variance threshold to "
                          "continue.",
                          "The field 'Number of PCA images to produce' holds 'x3', which is not a whole number. "
                          "Please enter a whole number (such as 5)." }));
  EXPECT_TRUE(requests.apply.empty());
  EXPECT_TRUE(dialog.isVisible());
  number->clear();
  QTest::keyClicks(number, "3");
  QTest::mouseClick(Child<QPushButton>(dialog, "confirm"), Qt::LeftButton);
  ASSERT_EQ(requests.apply.size(), 1u);
  EXPECT_EQ(requests.apply[0].inputFolder, input.toStdString());
  EXPECT_EQ(requests.apply[0].outputFolder, output.toStdString());
  EXPECT_EQ(requests.apply[0].modelFolder, parameters.toStdString());
  // Comparing with an optional tests two things at once: a count was given, and it is 3.
  EXPECT_EQ(requests.apply[0].componentCount, std::optional<int>(3));
  EXPECT_FALSE(requests.apply[0].variancePercent);
  // Removes the one digit "3". With the count empty again, the variance field must come back.
  QTest::keyClick(number, Qt::Key_Backspace);
  EXPECT_FALSE(IsHidden(dialog, "varianceName"));
}

// An output folder that cannot be made is refused with the system's reason,
// naming the folder, and nothing goes out.
TEST(PCADialog, AnOutputFolderThatCannotBeMadeSaysWhy)
{
  const std::string folder = MakeFolder("pcawhy");
  const QString input = QString::fromStdString(MakeFolder("pcasubjects"));
  // A plain file takes the place where the output folder should go.
  const std::string inTheWay = MakeFile(folder, "out");
  ScriptedUserInteraction script;
  fPCADialog dialog;
  dialog.show();
  PcaRequests requests(dialog);
  Type(dialog, "inputDirectoryName", input);
  // Two ways to fail: the path itself is a file, or its parent is one. The first gets the dialog's
  // own wording, the second the system's "Not a directory".
  for (const std::string& output : { inTheWay, inTheWay + "/below" })
  {
    Type(dialog, "outputDirectoryName", QString::fromStdString(output));
    Click(dialog, "confirm");
  }
  EXPECT_EQ(script.MessageTexts(),
            (QStringList{ QString::fromStdString("The folder '" + inTheWay +
                                                 "' could not be created: a file of that name is in the way. "
                                                 "Please specify a valid output directory."),
                          QString::fromStdString("The folder '" + inTheWay +
                                                 "/below' could not be created: Not a directory. Please specify "
                                                 "a valid output directory.") }));
  EXPECT_TRUE(requests.extract.empty());
  EXPECT_TRUE(dialog.isVisible());
}

// Only the field in use is read: a count of at least 1, else a variance in
// percent above 0 and at most 100, in the C locale; anything else is refused
// by the field's name, with nothing emitted.
TEST(PCADialog, TheCountAndTheVarianceAreNumbersInTheirRange)
{
  const QString input = QString::fromStdString(MakeFolder("subjects"));
  const QString output = QString::fromStdString(MakeFolder("pca") + "/out");
  struct Case
  {
    const char* count;
    const char* variance;
    const char* message; // null: emitted
    std::optional<int> emittedCount;
    std::optional<double> emittedVariance;
  };
  // Blanks around a number are dropped, so " 4 " gives 4. The comma in "95,5" is no decimal point
  // in the C locale, so the text is refused as a whole and not read as 95.
  const Case cases[] = {
    { "abc", "",
      "The field 'Number of PCA images to produce' holds 'abc', which is not a whole number. Please "
      "enter a whole number (such as 5).",
      std::nullopt, std::nullopt },
    { "0", "", "The field 'Number of PCA images to produce' holds 0; please enter a whole number of at least 1.",
      std::nullopt, std::nullopt },
    { "-2", "", "The field 'Number of PCA images to produce' holds -2; please enter a whole number of at least 1.",
      std::nullopt, std::nullopt },
    { "", "95,5",
      "The field 'Variance threshold' holds '95,5', which is not a number. Please enter a number (such "
      "as 2 or 0.5).",
      std::nullopt, std::nullopt },
    { "", "0", "The field 'Variance threshold' holds 0; please enter a percentage above 0 and at most 100.",
      std::nullopt, std::nullopt },
    { "", "150", "The field 'Variance threshold' holds 150; please enter a percentage above 0 and at most 100.",
      std::nullopt, std::nullopt },
    { "", "95.5", nullptr, std::nullopt, 95.5 },
    { " 4 ", "", nullptr, 4, std::nullopt },
    { "2", "abc", nullptr, 2, std::nullopt }, // the variance is not read while a count is given
  };
  for (const Case& c : cases)
  {
    // Shows the case as count|variance, for example "2|abc", since the table has no names.
    SCOPED_TRACE(std::string(c.count) + "|" + c.variance);
    ScriptedUserInteraction script;
    fPCADialog dialog;
    dialog.show();
    PcaRequests requests(dialog);
    Type(dialog, "inputDirectoryName", input);
    Type(dialog, "outputDirectoryName", output);
    Type(dialog, "numberOfImagesName", c.count);
    // Set even when the count is filled and the variance field is hidden: the case "2" with "abc"
    // needs the bad text in place to show that it is ignored.
    Type(dialog, "varianceName", c.variance);
    QTest::mouseClick(Child<QPushButton>(dialog, "confirm"), Qt::LeftButton);
    if (c.message != nullptr)
    {
      EXPECT_EQ(script.MessageTexts(), QStringList{ c.message });
      EXPECT_TRUE(requests.extract.empty());
      EXPECT_TRUE(dialog.isVisible());
      // A refused case ends here, since the checks below expect a request.
      continue;
    }
    EXPECT_TRUE(script.Messages().empty());
    ASSERT_EQ(requests.extract.size(), 1u);
    // Both fields are compared, so the unused one must be empty too: with "95.5" the count stays
    // unset. 95.5 is exact in binary, so equality is fine.
    EXPECT_EQ(requests.extract[0].componentCount, c.emittedCount);
    EXPECT_EQ(requests.extract[0].variancePercent, c.emittedVariance);
  }
}

TEST(PCADialog, ACancelledPickerEmptiesItsField)
{
  ScriptedUserInteraction script;
  fPCADialog dialog;
  Type(dialog, "inputDirectoryName", "/subjects");
  // No folder is queued, so the picker is cancelled. Unlike the pickers of the other dialogs
  // above, this one empties its field, and Confirm then refuses.
  Click(dialog, "inputDirectoryButton");
  EXPECT_EQ(Text(dialog, "inputDirectoryName"), "");
  Click(dialog, "confirm");
  // Looks at the last message alone, so it does not settle whether the cancelled picker raised one
  // of its own.
  EXPECT_EQ(script.MessageTexts().last(), "Please specify a valid input directory.");
}
} // namespace
