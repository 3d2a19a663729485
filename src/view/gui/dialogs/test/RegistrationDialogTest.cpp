#include "DialogTestSupport.h"

#include "TevraGlobals.h"
#include "fRegistrationDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QTest>
#include <new>
#include <vector>

using namespace dialog_test;

namespace
{
// What each RegistrationSignal carried.
struct JobRecorder
{
  // One entry for each emission, in order, so an empty vector after a confirm means the form was
  // refused.
  std::vector<RegistrationParameters> jobs;
  // The lambda captures this recorder's address and the connection has no receiver to end it, so
  // the recorder must not be copied, moved or destroyed while the dialog can still emit.
  explicit JobRecorder(fRegistrationDialog& dialog)
  {
    QObject::connect(&dialog, &fRegistrationDialog::RegistrationSignal,
                     [this](RegistrationParameters parameters) { jobs.push_back(parameters); });
  }
};

// Takes a zero-based row. The moving image fields share one name and are told apart by index,
// while the output fields carry a one-based number: row 0 pairs with outputImageName1. The result
// is false as soon as one of the two is hidden, so a false result does not prove that both are.
bool RowShown(fRegistrationDialog& dialog, int row)
{
  const QByteArray output = QString("outputImageName%1").arg(row + 1).toLatin1();
  return !IsHidden(dialog, "movingInputImage", row) && !IsHidden(dialog, output.constData());
}

TEST(RegistrationDialog, RowsAreRevealedOneByOne)
{
  fRegistrationDialog dialog;
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Register");
  EXPECT_TRUE(RowShown(dialog, 0));
  for (int row = 1; row < 5; ++row)
  {
    EXPECT_FALSE(RowShown(dialog, row)) << row;
  }
  // Only row 0 shows at the start, so two presses reveal rows 1 and 2 and leave row 3 hidden.
  Click(dialog, "addMoreButton");
  Click(dialog, "addMoreButton");
  EXPECT_TRUE(RowShown(dialog, 2));
  EXPECT_FALSE(RowShown(dialog, 3));
  // Generate Matrix restarts the count: the next two presses reveal rows 2 and 3 again.
  Click(dialog, "matrixRadioButton");
  // Qt's isVisible also turns false when an ancestor is hidden, so hiding the group is enough here
  // without touching the field itself.
  EXPECT_FALSE(Child<QWidget>(dialog, "matrixFileName1")->isVisible()); // its group is hidden
  Click(dialog, "addMoreButton");
  Click(dialog, "addMoreButton");
  EXPECT_FALSE(RowShown(dialog, 3));
  // With the count restarted, the two presses above went to rows already shown. These three reveal
  // row 3, then row 4, and the last finds no further row and must do no harm.
  Click(dialog, "addMoreButton");
  Click(dialog, "addMoreButton");
  Click(dialog, "addMoreButton");
  EXPECT_TRUE(RowShown(dialog, 4));

  Click(dialog, "Reset");
  EXPECT_FALSE(RowShown(dialog, 1));
  EXPECT_TRUE(RowShown(dialog, 0));
}

// Each refused confirm adds one message and no job. The first lacks a fixed image, the second has
// one but no row, and the third has rows with gaps. Filling the gaps then lets the same form
// through.
TEST(RegistrationDialog, RowsArePairedRowByRow)
{
  ScriptedUserInteraction script;
  fRegistrationDialog dialog;
  dialog.show();
  JobRecorder recorder(dialog);
  Click(dialog, "confirm");
  Type(dialog, "Fixed File", "/e/f.nii.gz");
  Click(dialog, "confirm"); // no row in use
  // Rows 1 and 3 with a moving image, the outputs and matrices in rows 1 and 2:
  // row 3's image must not take row 2's output.
  Click(dialog, "addMoreButton");
  // Two presses are needed because the third row, index 2, is filled below.
  Click(dialog, "addMoreButton");
  Type(dialog, "movingInputImage", "/d/a.nii.gz", 0);
  Type(dialog, "movingInputImage", "/d/c.nii.gz", 2);
  Type(dialog, "outputImageName1", "/d/a_out.nii.gz");
  Type(dialog, "outputImageName2", "/d/b_out.nii.gz");
  Type(dialog, "matrixFileName1", "/d/a.mat");
  Type(dialog, "matrixFileName2", "/d/b.mat");
  // Two images, two outputs and two matrices: the totals agree, so merely comparing counts would
  // let this through. The refusal has to come from looking at each row.
  Click(dialog, "confirm");
  const QString mismatch = "Number of input, output and matrix file names do not match. Please check the fields.";
  // The whole list is compared, which fixes the order of the refusals and also fails on an extra
  // box.
  EXPECT_EQ(script.MessageTexts(), (QStringList{ "Fixed file cannot be empty", mismatch, mismatch }));
  EXPECT_EQ(script.Messages()[0].parent, nullptr);
  EXPECT_TRUE(recorder.jobs.empty());

  // Row 2 gains its image and row 3 its output and matrix, which leaves three complete rows.
  Type(dialog, "movingInputImage", "/d/b.nii.gz", 1);
  Type(dialog, "outputImageName3", "/d/c_out.nii.gz");
  Type(dialog, "matrixFileName3", "/d/c.mat");
  Click(dialog, "rigidRadioButton");
  Child<QComboBox>(dialog, "metricComboBox")->setCurrentIndex(2);
  Type(dialog, "nccRadius", "5x5");
  Click(dialog, "confirm");
  ASSERT_EQ(recorder.jobs.size(), 1u);
  const RegistrationParameters& job = recorder.jobs[0];
  EXPECT_EQ(job.fixedImage, "/e/f.nii.gz");
  const char* const rows[][3] = { { "/d/a.nii.gz", "/d/a_out.nii.gz", "/d/a.mat" },
                                  { "/d/b.nii.gz", "/d/b_out.nii.gz", "/d/b.mat" },
                                  { "/d/c.nii.gz", "/d/c_out.nii.gz", "/d/c.mat" } };
  // Asserted rather than expected because the loop below indexes three entries.
  ASSERT_EQ(job.movingImages.size(), 3u);
  for (std::size_t row = 0; row < 3; ++row)
  {
    EXPECT_EQ(job.movingImages[row].image, rows[row][0]) << row;
    EXPECT_EQ(job.movingImages[row].output, rows[row][1]) << row;
    EXPECT_EQ(job.movingImages[row].matrix, rows[row][2]) << row;
  }
  EXPECT_EQ(job.metric, RegistrationParameters::Metric::NCC);
  EXPECT_EQ(job.mode, RegistrationParameters::Mode::Rigid);
  // The typed "5x5" arrives as two numbers, so the radii need not have three parts.
  EXPECT_EQ(job.radii, (std::vector<unsigned int>{ 5, 5 }));
  // Iterations and degrees of freedom were never touched, so these are the form's defaults; 12
  // goes along even though the mode is rigid.
  EXPECT_EQ(job.iterations, (std::vector<unsigned int>{ 100, 50, 5 }));
  EXPECT_EQ(job.degreesOfFreedom, 12u);
  EXPECT_FALSE(dialog.isVisible());
}

// The numbers of the form go on as numbers: a text that is not whole
// numbers joined by "x" (the fields' validators let a trailing "x" or an
// empty field through while typing) is refused naming the field, and the
// affine degrees of freedom must be one number.
TEST(RegistrationDialog, NumberFieldsBecomeNumbersOrAreRefused)
{
  ScriptedUserInteraction script;
  fRegistrationDialog dialog;
  dialog.show();
  JobRecorder recorder(dialog);
  // A fixed image and one complete row come first, so that the refusals below can only concern the
  // number fields.
  Type(dialog, "Fixed File", "/e/f.nii.gz");
  Type(dialog, "movingInputImage", "/d/a.nii.gz", 0);
  Type(dialog, "outputImageName1", "/d/a_out.nii.gz");
  Type(dialog, "matrixFileName1", "/d/a.mat");
  Click(dialog, "affineRadioButton");
  Type(dialog, "iterations", "100x");
  Click(dialog, "confirm");
  // The iterations are put right before the degrees of freedom are emptied, so each confirm meets
  // one bad field and the expected messages do not depend on which field is checked first.
  Type(dialog, "iterations", "100x50");
  Type(dialog, "degreesOfFreedom", "");
  Click(dialog, "confirm");
  EXPECT_EQ(script.MessageTexts(),
            (QStringList{ "The iterations '100x' are not whole numbers joined by 'x' (e.g. 100x50x5); please correct "
                          "the field.",
                          "The degrees of freedom '' are not one whole number; give 12 or 6." }));
  EXPECT_TRUE(recorder.jobs.empty());
  Type(dialog, "degreesOfFreedom", "6");
  Click(dialog, "confirm");
  ASSERT_EQ(recorder.jobs.size(), 1u);
  EXPECT_EQ(recorder.jobs[0].mode, RegistrationParameters::Mode::Affine);
  // "100x50" becomes {100, 50}: two levels are accepted as well as the default three.
  EXPECT_EQ(recorder.jobs[0].iterations, (std::vector<unsigned int>{ 100, 50 }));
  EXPECT_EQ(recorder.jobs[0].degreesOfFreedom, 6u);
  EXPECT_EQ(recorder.jobs[0].metric, RegistrationParameters::Metric::NMI);
}

// Each entry of the metric box goes on as its metric, whichever entry was
// chosen before it.
TEST(RegistrationDialog, EachMetricOfTheBoxGoesOnAsItself)
{
  ScriptedUserInteraction script;
  fRegistrationDialog dialog;
  dialog.show();
  JobRecorder recorder(dialog);
  // These entries sit at positions 3, 1, 2 and 0 of the box, which starts at 0. Every pass
  // therefore really changes the selection, the last one being a return to the default; setting
  // the current index again would emit no change signal.
  const std::pair<const char*, RegistrationParameters::Metric> entries[] = {
    { "SSD", RegistrationParameters::Metric::SSD },
    { "MI", RegistrationParameters::Metric::MI },
    { "NCC", RegistrationParameters::Metric::NCC },
    { "NMI(Default)", RegistrationParameters::Metric::NMI },
  };
  QComboBox* box = Child<QComboBox>(dialog, "metricComboBox");
  for (const auto& [shown, metric] : entries)
  {
    SCOPED_TRACE(shown);
    Type(dialog, "Fixed File", "/e/f.nii.gz");
    Type(dialog, "movingInputImage", "/d/a.nii.gz", 0);
    Type(dialog, "outputImageName1", "/d/a_out.nii.gz");
    Type(dialog, "matrixFileName1", "/d/a.mat");
    // findText gives -1 for a text the box does not hold, so a renamed entry stops the test here
    // instead of clearing the selection.
    const int index = box->findText(shown);
    ASSERT_GE(index, 0);
    box->setCurrentIndex(index);
    // Emptied in each pass so that a size of 1 below counts this confirm alone.
    recorder.jobs.clear();
    Click(dialog, "confirm");
    ASSERT_EQ(recorder.jobs.size(), 1u) << script.MessageTexts().join("|").toStdString();
    EXPECT_EQ(recorder.jobs[0].metric, metric);
    // An accepted confirm closes the dialog, so it is shown again for the next entry.
    dialog.show();
  }
}

TEST(RegistrationDialog, ModesMetricsAndReset)
{
  fRegistrationDialog dialog;
  dialog.show();
  // At first the degrees of freedom wait for a mode change, and the radii for a metric change.
  EXPECT_FALSE(IsEnabled(dialog, "degreesOfFreedom"));
  EXPECT_TRUE(IsEnabled(dialog, "nccRadius"));
  Click(dialog, "rigidRadioButton");
  EXPECT_FALSE(IsEnabled(dialog, "degreesOfFreedom"));
  Click(dialog, "affineRadioButton");
  EXPECT_TRUE(IsEnabled(dialog, "degreesOfFreedom"));
  QComboBox* metric = Child<QComboBox>(dialog, "metricComboBox");
  // Position 3 is SSD and position 2 is NCC, the metric that uses the radii.
  metric->setCurrentIndex(3);
  EXPECT_FALSE(IsEnabled(dialog, "nccRadius"));
  metric->setCurrentIndex(2);
  EXPECT_TRUE(IsEnabled(dialog, "nccRadius"));

  QLineEdit* radius = Child<QLineEdit>(dialog, "nccRadius");
  radius->clear();
  // Key by key, the text passes through the field's validator: "2x2x2" is taken and the "y" is
  // dropped. The field must be cleared first, or the keys would join the default text, and it must
  // be enabled, since a disabled widget ignores key presses.
  QTest::keyClicks(radius, "2x2x2y");
  EXPECT_EQ(radius->text(), "2x2x2");
  QLineEdit* dof = Child<QLineEdit>(dialog, "degreesOfFreedom");
  dof->clear();
  QTest::keyClicks(dof, "1");
  EXPECT_EQ(dof->text(), "1");

  Click(dialog, "deformableRadioButton");
  Type(dialog, "Fixed File", "/e/f.nii.gz");
  Type(dialog, "movingInputImage", "/d/m.nii.gz", 0);
  // Mode, metric and both file fields were changed beforehand, so the checks below see Reset undo
  // them. The degrees of freedom are the exception: they keep the "1" typed above.
  Click(dialog, "Reset");
  EXPECT_TRUE(Child<QRadioButton>(dialog, "affineRadioButton")->isChecked());
  EXPECT_TRUE(IsEnabled(dialog, "degreesOfFreedom"));
  EXPECT_EQ(metric->currentIndex(), 0);
  EXPECT_EQ(Text(dialog, "nccRadius"), "5x5x5");
  EXPECT_EQ(Text(dialog, "iterations"), "100x50x5");
  EXPECT_EQ(Text(dialog, "Fixed File"), "");
  EXPECT_EQ(Text(dialog, "movingInputImage", 0), "");
  EXPECT_EQ(Text(dialog, "degreesOfFreedom"), "1");
}

TEST(RegistrationDialog, PickersNeedAnExistingFixedImageAndSuggestNames)
{
  const std::string fixedFolder = MakeFolder("fixed");
  const std::string movingFolder = MakeFolder("moving");
  // The extra dot shows how the stem is cut: only ".nii.gz" goes, leaving "f.x" for the suggested
  // names.
  const std::string fixed = MakeFile(fixedFolder, "f.x.nii.gz");
  const std::string moving = MakeFile(movingFolder, "m.nii.gz");
  ScriptedUserInteraction script;
  fRegistrationDialog dialog;
  dialog.show();
  Click(dialog, "movingInputFileButton", 0);
  Click(dialog, "outputImageButton1");
  EXPECT_EQ(MessagesWithTitles(script),
            (QStringList{ "Warning!|Select fixed image first!", "Warning!|Select fixed image first!" }));
  EXPECT_EQ(script.Messages()[0].parent, &dialog);
  EXPECT_TRUE(script.Pickers().empty());

  // A typed fixed image that does not exist is refused, and the program goes on.
  Type(dialog, "Fixed File", "/no/such/fixed.nii.gz");
  Click(dialog, "movingInputFileButton", 0);
  EXPECT_EQ(script.MessageTexts().last(),
            "The fixed image '/no/such/fixed.nii.gz' does not exist. Please select the fixed image again.");
  EXPECT_TRUE(script.Pickers().empty());

  // Queued files answer the next picker to open, so each queue call has to precede its click.
  script.QueueFiles({ QString::fromStdString(fixed) });
  Click(dialog, "fixedFileButton");
  // The start folder follows the last chosen file. The moving image picker therefore opens in the
  // fixed image's folder and then moves the start folder on to its own.
  EXPECT_EQ(dialog.m_startPath.toStdString(), fixedFolder);
  script.QueueFiles({ QString::fromStdString(moving) });
  Click(dialog, "movingInputFileButton", 0);
  EXPECT_EQ(script.Pickers().back().startPath.toStdString(), fixedFolder);
  EXPECT_EQ(dialog.m_startPath.toStdString(), movingFolder);
  EXPECT_EQ(Text(dialog, "movingInputImage", 0).toStdString(), moving);
  // Suggestions are built as moving folder, moving stem, "_reg_to_" and fixed stem: "m" and "f.x"
  // give m_reg_to_f.x, with .mat for the matrix and .nii.gz for the output.
  EXPECT_EQ(Text(dialog, "matrixFileName1").toStdString(), movingFolder + "/m_reg_to_f.x.mat");
  EXPECT_EQ(Text(dialog, "outputImageName1").toStdString(), movingFolder + "/m_reg_to_f.x.nii.gz");
  EXPECT_TRUE(script.Questions().empty()); // no earlier run

  // Without Generate Matrix the matrix is marked for removal after use.
  Click(dialog, "matrixRadioButton");
  script.QueueFiles({ QString::fromStdString(moving) });
  // The moving image is picked again because the names are formed at that moment.
  Click(dialog, "movingInputFileButton", 0);
  EXPECT_EQ(Text(dialog, "matrixFileName1").toStdString(), movingFolder + "/m_reg_to_remove_f.x.mat");

  script.QueueFiles({ "/out/registered.nii.gz" });
  Click(dialog, "outputImageButton1");
  EXPECT_EQ(script.Pickers().back().mode, FileRequestMode::SaveFile);
  EXPECT_EQ(dialog.m_startPath, "/out");
  script.QueueFiles({ "/matrices/m.mat" });
  Click(dialog, "matrixButtonName1");
  EXPECT_EQ(script.Pickers().back().filter, "Matrix (*.mat)");
  EXPECT_EQ(Text(dialog, "matrixFileName1"), "/matrices/m.mat");
}

// One record file and the state of the form expected after the moving image is picked.
struct RecordCase
{
  const char* name;
  // Comma-separated text of the record: fixed image, metric, radii in the six-field form only,
  // mode, iterations and a closing number.
  const char* record;
  // True when the record is usable and the reuse question must appear; the remaining members then
  // hold the record's values, otherwise the form's untouched ones.
  bool asked;
  int metricIndex;
  const char* radii;
  const char* checkedMode;
  const char* iterations;
  // The word the error box must quote when the record names no metric or mode.
  const char* unknownWord = nullptr;
};

TEST(RegistrationDialog, AnEarlierRunsRecordIsOfferedForReuse)
{
  const std::string fixedFolder = MakeFolder("fixed");
  const std::string fixed = MakeFile(fixedFolder, "f.nii.gz");
  const RecordCase cases[] = {
    { "six fields", "/e/f.nii.gz,NCC,3x3x3,Affine,50x20x5,1700000000\n", true, 2, "3x3x3", "affineRadioButton",
      "50x20x5" },
    { "five fields", "/e/f.nii.gz,MI,Deformable,100x50x5,1700000000\n", true, 1, "5x5x5", "rigidRadioButton",
      "100x50x5" },
    { "SSD", "/e/f.nii.gz,SSD,Rigid,20x10,1700000000\n", true, 3, "5x5x5", "rigidRadioButton", "20x10" },
    { "NMI", "/e/f.nii.gz,NMI,Affine,100x50x5,1700000000\n", true, 0, "5x5x5", "affineRadioButton", "100x50x5" },
    { "too few fields", "/e/f.nii.gz,MI,Deformable\n", false, 0, "5x5x5", "rigidRadioButton", "100x50x5" },
    // Words no run writes: said with the record's file, nothing taken over.
    { "unknown metric", "/e/f.nii.gz,CC,3x3x3,Affine,50x20x5,1700000000\n", false, 0, "5x5x5", "rigidRadioButton",
      "100x50x5", "CC" },
    { "metric in other letters", "/e/f.nii.gz,ncc,3x3x3,Affine,50x20x5,1700000000\n", false, 0, "5x5x5",
      "rigidRadioButton", "100x50x5", "ncc" },
    { "unknown mode", "/e/f.nii.gz,SSD,Similarity,20x10,1700000000\n", false, 0, "5x5x5", "rigidRadioButton",
      "100x50x5", "Similarity" },
  };
  for (const RecordCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string movingFolder = MakeFolder("moving");
    const std::string moving = MakeFile(movingFolder, "m.nii.gz");
    // The record and matrix share the stem suggested for m.nii.gz and f.nii.gz, which is how the
    // dialog finds them. Another stem would leave nothing to ask about.
    MakeFile(movingFolder, "m_reg_to_f.txt", c.record);
    MakeFile(movingFolder, "m_reg_to_f.mat", "matrix\n");
    ScriptedUserInteraction script;
    fRegistrationDialog dialog;
    dialog.show();
    // Rigid is chosen first so that a record saying Affine makes a visible change, while a refused
    // record must leave Rigid checked.
    Click(dialog, "rigidRadioButton");
    Type(dialog, "Fixed File", QString::fromStdString(fixed));
    script.QueueFiles({ QString::fromStdString(moving) });
    // Queued for every case, including those where no question may come, so a wrongly asked
    // question would be answered Yes and show up in the count below.
    script.QueueQuestionAnswer({ QMessageBox::Yes, false });
    Click(dialog, "movingInputFileButton", 0);
    ASSERT_EQ(script.Questions().size(), c.asked ? 1u : 0u);
    const std::vector<MessageRequest> boxes = script.Messages();
    if (c.unknownWord != nullptr)
    {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].title, "Error");
      const std::string text = boxes[0].text.toStdString();
      // Only the quoted file path and the quoted word are searched for, which leaves the rest of
      // the wording free to change.
      EXPECT_NE(text.find("'" + movingFolder + "/m_reg_to_f.txt'"), std::string::npos) << text;
      EXPECT_NE(text.find(std::string("'") + c.unknownWord + "'"), std::string::npos) << text;
    }
    else
    {
      // A record with too few fields ends up here too: it is passed over without a box or a
      // question.
      EXPECT_TRUE(boxes.empty()) << script.MessageTexts().join("|").toStdString();
    }
    if (!c.asked)
    {
      EXPECT_EQ(Text(dialog, "Fixed File").toStdString(), fixed);
      EXPECT_EQ(Child<QComboBox>(dialog, "metricComboBox")->currentIndex(), c.metricIndex);
      EXPECT_EQ(Text(dialog, "nccRadius"), c.radii);
      EXPECT_TRUE(Child<QRadioButton>(dialog, c.checkedMode)->isChecked());
      EXPECT_EQ(Text(dialog, "iterations"), c.iterations);
      // The checks below read the first question, which does not exist in this case.
      continue;
    }
    EXPECT_EQ(script.Questions()[0].title, "Warning!!");
    EXPECT_EQ(script.Questions()[0].parent, &dialog);
    EXPECT_EQ(Child<QComboBox>(dialog, "metricComboBox")->currentIndex(), c.metricIndex);
    EXPECT_EQ(Text(dialog, "nccRadius"), c.radii);
    EXPECT_TRUE(Child<QRadioButton>(dialog, c.checkedMode)->isChecked());
    EXPECT_EQ(Text(dialog, "iterations"), c.iterations);
    // The typed fixed image lay in the test's own folder, so this path can only have come from the
    // record.
    EXPECT_EQ(Text(dialog, "Fixed File"), "/e/f.nii.gz");
  }
}
// Memory running out while the earlier run's record is asked about.
class OutOfMemoryQuestions : public ScriptedUserInteraction
{
public:
  // Throws in place of using a queued answer, so the failure strikes after the moving image is
  // picked and before the names are filled in.
  QuestionAnswer Ask(const QuestionRequest&) override { throw std::bad_alloc(); }
};

// Names that could not be formed are an "Error" box naming the moving image,
// its row and what to type, not the library's "std::bad_alloc".
TEST(RegistrationDialog, NamesThatCannotBeSuggestedAreSaidInWordsWithWhatToDo)
{
  const std::string fixed = MakeFile(MakeFolder("fixed"), "f.nii.gz");
  const std::string movingFolder = MakeFolder("moving");
  const std::string moving = MakeFile(movingFolder, "m.nii.gz");
  // A complete record is needed here: without one the question would never be asked and nothing
  // would throw.
  MakeFile(movingFolder, "m_reg_to_f.txt", "/e/f.nii.gz,MI,Affine,100x50x5,1700000000\n");
  MakeFile(movingFolder, "m_reg_to_f.mat", "matrix\n");
  OutOfMemoryQuestions script;
  fRegistrationDialog dialog;
  dialog.show();
  Type(dialog, "Fixed File", QString::fromStdString(fixed));
  script.QueueFiles({ QString::fromStdString(moving) });
  Click(dialog, "movingInputFileButton", 0);
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].title, "Error");
  EXPECT_EQ(script.Messages()[0].parent, &dialog);
  EXPECT_EQ(script.Messages()[0].text.toStdString(),
            "No output names could be suggested for the moving image '" + moving +
              "' of row 1. Type its transformation matrix and output image names in that row, or choose the moving "
              "image again.");
  // The picked image stays in its field while both names remain empty, so the user can type them
  // as the message says. The message counts rows from 1, the index here from 0.
  EXPECT_EQ(Text(dialog, "movingInputImage", 0).toStdString(), moving);
  EXPECT_TRUE(Text(dialog, "matrixFileName1").isEmpty());
  EXPECT_TRUE(Text(dialog, "outputImageName1").isEmpty());
}
} // namespace
