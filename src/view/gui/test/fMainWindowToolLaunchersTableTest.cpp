// The launchers of the tool programs, driven the way a user reaches them
// (menu entries, dialog signals, the images panel's button), against a
// resources folder of recording stand-ins laid out as the shipped one. Each
// case checks the argument vectors the stand-in recorded (blanks and quotes
// kept), the files written for the tool, the result loaded back, and the
// messages, including those after a failure status or a missing output.
#include "FileSystem.h"
#include "ImageModality.h"
#include "ImageReading.h"
#include "ImageRegistration.h"
#include "ImageWriting.h"
#include "MainWindowTestAccess.h"
#include "Paths.h"
#include "Processes.h"
#include "Registry.h"
#include "ScratchHome.h"
#include "ScriptedUserInteraction.h"
#include "SlicerManager.h"
#include "TevraGlobals.h"
#include "TransformReading.h"
#include "fBiasCorrectionDialog.h"
#include "fDeepMedicDialog.h"
#include "fDiffusionEstimator.h"
#include "fMainWindow.h"
#include "fNarvoSegmentation.h"
#include "fRegistrationDialog.h"
#include "fTexturePipelineDialog.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QRadioButton>
#include <QTableWidget>
#include <gtest/gtest.h>
#include <itkGDCMImageIO.h>
#include <itkImageFileWriter.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <zlib.h>
#include <cstring>

using namespace tevra_testing;

namespace
{
namespace fs = std::filesystem;

// The bar during a run: forward only through at least the given number of
// values, then idle (0) once the run has ended, not left at its last value.
void ExpectForwardThenIdle(const std::vector<int>& progress, std::size_t values)
{
  // A fatal assertion in a helper returns only from the helper, so the calling case goes on. It
  // has to come first because the lines below take the last element and an iterator one before the
  // end, which an empty vector does not have.
  ASSERT_GE(progress.size(), 2u) << ::testing::PrintToString(progress);
  EXPECT_EQ(progress.back(), 0) << ::testing::PrintToString(progress);
  // The closing 0 is cut off before the order is checked, since it would break any rising
  // sequence. For 20, 40, 40, 80, 0 the run is 20, 40, 40, 80: sorted, repeats allowed, and three
  // distinct values to hold against the wanted number.
  const std::vector<int> run(progress.begin(), progress.end() - 1);
  EXPECT_TRUE(std::is_sorted(run.begin(), run.end())) << ::testing::PrintToString(progress);
  EXPECT_GE(std::set<int>(run.begin(), run.end()).size(), values) << ::testing::PrintToString(progress);
}
using Float2 = itk::Image<float, 2>;
using Float3 = itk::Image<float, 3>;

// The tool programs as the window looks for them, relative to the folder of
// the executable.
const char* const toolFiles[] = { "../Resources/bin/kalde",
                                  "../Resources/bin/RezadeVuriredOzeriziz",
                                  "../Resources/bin/DeepMedic",
                                  "../Resources/bin/NarvoPipeline",
                                  "../Resources/bin/Vasko",
                                  "../Resources/bin/Preprocessing",
                                  "../Resources/bin/Segvue.app/Contents/MacOS/Segvue",
                                  "rundle" };

bool Exists(const std::string& path)
{
  return fs::exists(path);
}

// A volume whose values encode the voxel position.
Float3::Pointer Volume(unsigned int nz, float offset = 0.0f)
{
  // The buffer runs x fastest, then y, then z, with 30 voxels to a slice, so voxel (x, y, z) holds
  // offset + 1 + x + 6y + 30z. Voxel (1, 1, 1) with offset 0 is index 37 and holds 38. The added 1
  // keeps the first voxel from being 0, and different offsets let a test tell which volume it got
  // back.
  auto image = Float3::New();
  image->SetRegions(Float3::SizeType{ { 6, 5, nz } });
  image->Allocate();
  float* p = image->GetBufferPointer();
  for (std::size_t i = 0; i < image->GetLargestPossibleRegion().GetNumberOfPixels(); ++i)
  {
    p[i] = offset + 1.0f + static_cast<float>(i);
  }
  return image;
}

// One launcher run: a fresh window pointed at the stand-ins, the user's
// folders (names with blanks and quotes) and the control folder the
// stand-ins read and record in.
struct Bench
{
  // The window is declared before access, so it is fully built when access is bound to it here.
  // The folder strings come later still and are filled in the body.
  Bench() : access(window)
  {
    root = MakeScratchDir("tools");
    executableFolder = root + "/app/bin/";
    control = root + "/control";
    user = root + "/user \"data\" 'here'";
    // This folder must exist before the tools are copied: most of their relative paths climb out
    // of it with "..", which the file system can resolve only through a real folder. For example
    // app/bin/../Resources/bin/kalde ends up in app/Resources/bin, while rundle lies directly in
    // app/bin.
    fs::create_directories(executableFolder);
    fs::create_directories(control);
    fs::create_directories(user);
    const std::string standIn = SourceDir() + "/src/view/gui/test/standins/recording-tool.sh";
    for (const char* tool : toolFiles)
    {
      const fs::path target = fs::path(executableFolder) / tool;
      fs::create_directories(target.parent_path());
      // Without an overwrite option copy_file throws if the target exists, so this counts on each
      // Bench getting a fresh scratch folder and on toolFiles holding no duplicates.
      fs::copy_file(standIn, target);
      // Permissions are replaced, not added to, and owner_all includes the execute bit the window
      // needs to start the copy.
      fs::permissions(target, fs::perms::owner_all);
    }
    ::setenv("TEVRA_STANDIN_CONTROL", control.c_str(), 1);
    // The environment variable above belongs to the whole process and is inherited by the programs
    // it starts. Each new Bench overwrites it, so benches have to be used one after another: a
    // second one built while the first is in use would take over the records of the first. The
    // folder set here ends in a slash because tool paths are appended to it as plain text.
    access.toolExecutableFolder() = executableFolder;
  }

  // Gives the path in the normalised form that the window's messages use, so that it can be
  // compared with them as text. It also serves to delete one tool from a single case without
  // touching the others.
  std::string Tool(const std::string& relative) const { return orvel::normPath(executableFolder + relative); }
  void SetStatus(const std::string& tool, const std::string& statuses)
  {
    // One exit status per line, used up by successive runs of that tool: "0\n5\n" lets the first
    // run succeed and the second end with 5. A case that sets nothing gets status 0.
    WriteTextFile(control + "/" + tool + ".status", statuses);
  }
  // The stand-in copies source to its argument number (0: to suffix itself)
  // followed by suffix.
  void AddOutput(const std::string& tool, int argument, const std::string& source, const std::string& suffix = "")
  {
    // Appending lets a case ask for several files from one run, as registration does for its image
    // and its matrix. Tabs separate the fields because the paths contain blanks and quotes. The
    // temporary stream is closed at the end of the statement, so the line is on disk before a tool
    // starts.
    std::ofstream(control + "/" + tool + ".outputs", std::ios::app)
      << argument << "\t" << source << "\t" << suffix << "\n";
  }
  // Returns one line per run in the bracketed form of Args, in the order the runs happened and
  // added up over the life of the Bench. A run without arguments still counts, as an empty string,
  // whereas a tool that never ran gives an empty vector; the cases use that difference.
  std::vector<std::string> Runs(const std::string& tool) const
  {
    std::vector<std::string> lines;
    std::istringstream text(ReadTextFile(control + "/" + tool + ".args"));
    for (std::string line; std::getline(text, line);)
    {
      lines.push_back(line);
    }
    return lines;
  }

  std::string Write(const Float3::Pointer& image, const std::string& name)
  {
    const std::string file = user + "/" + name;
    // The check is non-fatal because a function returning a value cannot use the fatal kind. After
    // a failed write the path is returned all the same, and the load that follows will fail too.
    EXPECT_TRUE(WriteImageFile<Float3>(image, file));
    return file;
  }
  void Load(const std::string& file, int modality = -1)
  {
    window.LoadImageFile(file, 0, true);
    // The modality is set on the last manager, which relies on a load appending to the list. With
    // the default of -1 the image keeps whatever modality the loading gave it.
    if (modality >= 0)
    {
      access.slicerManagers().back()->mImageType = modality;
    }
  }
  void Select(int row) { access.imagesTable()->selectRow(row); }
  void Draw(int x, int y, int z, float label)
  {
    // The voxel is set straight in the mask's VTK image, without the drawing tools. Modified()
    // then raises the time stamp by which VTK filters and mappers notice that their input has
    // changed.
    access.mask()->SetScalarComponentFromDouble(x, y, z, 0, label);
    access.mask()->Modified();
  }
  float MaskAt(int x, int y, int z)
  {
    return static_cast<float>(access.mask()->GetScalarComponentAsDouble(x, y, z, 0));
  }
  // Scans the whole mask and returns the distinct labels, without counts or positions. A result of
  // just 0 means a blank mask; after a load, a label missing from the set shows that the earlier
  // drawing was replaced and not merged.
  std::set<float> MaskLabels()
  {
    std::set<float> labels;
    const int* dims = access.mask()->GetDimensions();
    for (int z = 0; z < dims[2]; ++z)
      for (int y = 0; y < dims[1]; ++y)
        for (int x = 0; x < dims[0]; ++x)
          labels.insert(MaskAt(x, y, z));
    return labels;
  }
  void Trigger(QMenu* menu, const QString& text)
  {
    // Looks at the menu's own entries and not into its submenus. Blanks around the text are
    // ignored, but the rest must match exactly, and the first match wins. The slots run inside
    // trigger(), so a dialog answer or question answer has to be queued before this is called.
    for (QAction* action : menu->actions())
    {
      if (action->text().trimmed() == text)
      {
        action->trigger();
        return;
      }
    }
    ADD_FAILURE() << "no menu entry " << text.toStdString();
  }
  // The next dialog run emits the dialog's signal as its Confirm button does.
  template <class Dialog>
  void AnswerDialog(std::function<void(Dialog&)> confirm)
  {
    // The callback is copied into the queued answer because it runs later, when the launcher opens
    // its dialog. What the callback itself captures by reference is not copied, so the locals of
    // the case must still be alive at that point; they are, since the launcher is called in the
    // same scope.
    script.QueueDialogAnswer(
      [confirm](QDialog& dialog)
      {
        // The cast gives null if another kind of dialog was opened. That is recorded with the
        // class name of the dialog found, and the callback is skipped instead of being run on the
        // wrong type.
        auto* typed = qobject_cast<Dialog*>(&dialog);
        EXPECT_NE(typed, nullptr) << dialog.metaObject()->className();
        if (typed)
        {
          confirm(*typed);
        }
        return int(QDialog::Accepted);
      });
  }
  QStringList Errors() const
  {
    // Keeps the order of the messages and drops those with another title, so a case can compare
    // the full list of failures. Information boxes still show up in script.Messages(), which is
    // why the two counts may differ.
    QStringList texts;
    for (const MessageRequest& message : script.Messages())
    {
      if (message.title == "Error")
      {
        texts << message.text;
      }
    }
    return texts;
  }
  std::string Status() { return access.progressLabel()->text().toStdString(); }
  std::string Temp() { return window.TemporaryFolder(); }

  // Members are built from top to bottom and destroyed in reverse. The script is therefore in
  // place before the window is constructed and still there while it is torn down, and access,
  // which refers to the window, goes before it. Keep this order when adding members.
  ScriptedUserInteraction script;
  fMainWindow window;
  MainWindowTestAccess access;
  std::string root, executableFolder, control, user;
};

std::string Args(const std::vector<std::string>& arguments)
{
  // Each argument gets its own brackets so that splitting becomes visible: "-o" and "a b" give
  // [-o][a b], while a path broken at its blank would give [-o][a][b]. An empty list gives an
  // empty string, matching the record of a run without arguments.
  std::string line;
  for (const std::string& argument : arguments)
  {
    line += "[" + argument + "]";
  }
  return line;
}

std::string NotInstalled(const std::string& message, const std::string& tool, const std::string& path)
{
  return message + "\nThe tool program '" + tool + "' is not installed: it was looked for at '" + path + "'.";
}

// A single-slice mammogram and the breast-density tool's DICOM label image
// of the same grid (0 background, 1 breast, 2 dense tissue).
struct Mammogram
{
  explicit Mammogram(Bench& b)
  {
    auto image = Float2::New();
    image->SetRegions(Float2::SizeType{ { 6, 5 } });
    image->Allocate();
    auto labels = itk::Image<short, 2>::New();
    labels->SetRegions(Float2::SizeType{ { 6, 5 } });
    labels->Allocate();
    for (unsigned int i = 0; i < 30; ++i)
    {
      image->GetBufferPointer()[i] = 100.0f + static_cast<float>(i);
      // Labels follow the buffer index, not the rows: indices 0 to 9 are background, 10 to 19
      // breast and 20 to 29 dense tissue. With 6 pixels to a row, pixel (0, 4) is index 24 and
      // gets 2, while pixel (0, 0) gets 0. The cases check these two pixels.
      labels->GetBufferPointer()[i] = static_cast<short>(i < 10 ? 0 : i < 20 ? 1 : 2);
    }
    file = b.user + "/mammo gram.nii.gz";
    EXPECT_TRUE(WriteImageFile<Float2>(image, file));
    totalMask = b.root + "/totalmask.dcm";
    auto writer = itk::ImageFileWriter<itk::Image<short, 2>>::New();
    // The DICOM writer is chosen explicitly, so the format does not hang on how ITK would judge
    // the file name. Update() throws if the file cannot be written.
    writer->SetImageIO(itk::GDCMImageIO::New());
    writer->SetInput(labels);
    writer->SetFileName(totalMask);
    writer->Update();
    // The constructor also loads and selects the image, so the launchers can be called right after
    // it. The modality matters, since the mammogram tools refuse other kinds of image.
    b.Load(file, TEVRA::FFDM);
    b.Select(0);
    // The folder expected for the tool is the window's temporary folder plus the image's name
    // without .nii.gz. The blank in that name carries over into the second argument of the tool.
    kaldeFolder = b.Temp() + "/mammo gram";
  }
  std::string file, totalMask, kaldeFolder;
};

// A diffusion-weighted series (one b0 and six directions), its mask and
// gradient files.
struct DiffusionInput
{
  explicit DiffusionInput(Bench& b)
  {
    using Series = itk::Image<float, 4>;
    auto series = Series::New();
    series->SetRegions(Series::SizeType{ { 3, 2, 2, 7 } });
    series->Allocate();
    for (std::size_t i = 0; i < series->GetLargestPossibleRegion().GetNumberOfPixels(); ++i)
    {
      // There are 12 voxels per volume, so i % 12 is the voxel and i / 12, an integer division,
      // the volume. Index 27 is voxel 3 of volume 2 and holds 400 + 30 + 2 = 432. The weighted
      // signals stay below the 1000 of the b0 volume, so the diffusivities come out positive:
      // ln(1000 / 432) / 1000 is about 0.00084.
      series->GetBufferPointer()[i] = i < 12 ? 1000.0f : 400.0f + static_cast<float>(i % 12) * 10.0f + i / 12;
    }
    dwi = b.user + "/dwi.nii.gz";
    EXPECT_TRUE(WriteImageFile<Series>(series, dwi));
    auto maskImage = itk::Image<unsigned char, 3>::New();
    maskImage->SetRegions(itk::Image<unsigned char, 3>::SizeType{ { 3, 2, 2 } });
    maskImage->Allocate();
    maskImage->FillBuffer(1);
    mask = b.user + "/dwi mask.nii.gz";
    using Mask = itk::Image<unsigned char, 3>;
    EXPECT_TRUE(WriteImageFile<Mask>(maskImage, mask));
    bValues = b.user + "/bvals";
    // One b-value per volume, in volume order. The vectors below are laid out as three rows for x,
    // y and z, so a direction is read down a column: the fifth is (0.7071, 0.7071, 0). Six
    // independent directions are the fewest that determine the six unknowns of a symmetric
    // diffusion tensor.
    WriteTextFile(bValues, "0 1000 1000 1000 1000 1000 1000\n");
    bVectors = b.user + "/bvecs";
    WriteTextFile(bVectors, "0 1 0 0 0.7071 0.7071 0\n"
                            "0 0 1 0 0.7071 0 0.7071\n"
                            "0 0 0 1 0 0.7071 0.7071\n");
    fixed = b.Write(Volume(4), "fixed image.nii.gz");
    output = b.user + "/diffusion out";
  }
  // Queues the dialog's answer and then opens the dialog from its menu, in that order because the
  // menu entry does not return until the dialog is done. The paths are read from this object when
  // the dialog runs, so a test may change output or fixed between two requests. The measures given
  // as a literal false stay off throughout.
  void Request(Bench& b, bool fa, bool tr, bool registration)
  {
    b.AnswerDialog<fDiffusionEstimator>(
      [=](fDiffusionEstimator& dialog)
      {
        emit dialog.RunDiffusionMeasuresCalculation(
          { dwi, mask, bValues, bVectors, false, fa, false, tr, false, output, registration, fixed });
      });
    b.Trigger(b.access.applicationsMenu(), "Diffusion Derivatives");
  }
  std::string dwi, mask, bValues, bVectors, fixed, output;
};

struct LauncherCase
{
  const char* name;
  std::function<void(Bench&)> run;
};

const LauncherCase cases[] = {
  { "breast density: mask of the tool loaded as the drawing mask",
    [](Bench& b)
    {
      Mammogram m(b);
      // Argument 2 of the tool is its result folder, so the label image lands at
      // Result_Images/totalmask/totalmask.dcm below that folder, where the launcher looks for it.
      b.AddOutput("kalde", 2, m.totalMask, "/Result_Images/totalmask/totalmask.dcm");
      b.window.ApplicationKALDESingle();
      EXPECT_EQ(b.Runs("kalde"), std::vector<std::string>{ Args({ m.file, m.kaldeFolder }) });
      EXPECT_TRUE(b.Errors().isEmpty()) << b.Errors().join("|").toStdString();
      EXPECT_EQ(b.MaskLabels(), (std::set<float>{ 0, 1, 2 }));
      EXPECT_EQ(b.MaskAt(0, 0, 0), 0.0f);
      // Together with the corner above, this pixel pins the orientation: the two lie in the first
      // and last rows, so a mask loaded upside down would swap their values 0 and 2.
      EXPECT_EQ(b.MaskAt(0, 4, 0), 2.0f);
    } },
  { "breast density: failure status reported, nothing loaded, no success text",
    [](Bench& b)
    {
      Mammogram m(b);
      b.SetStatus("kalde", "3\n");
      b.AddOutput("kalde", 2, m.totalMask, "/Result_Images/totalmask/totalmask.dcm");
      b.window.ApplicationKALDESingle();
      EXPECT_EQ(b.Runs("kalde").size(), 1u);
      EXPECT_EQ(b.Errors(), QStringList{ "KALDE returned with exit code != 0" });
      EXPECT_EQ(b.MaskLabels(), (std::set<float>{ 0 }));
      // The progress text must be empty here, since a text left from the start of the run could be
      // taken for a result.
      EXPECT_EQ(b.Status(), "");
    } },
  { "breast density: status 0 without the mask file is a failure",
    [](Bench& b)
    {
      Mammogram m(b);
      // No output and no status are set, so the tool ends with 0 and writes nothing. The launcher
      // has to look for the file itself, and its message must name the full path that it expected.
      b.window.ApplicationKALDESingle();
      EXPECT_EQ(b.Errors(),
                QStringList{ QString::fromStdString("KALDE failed to generate results: '" + m.kaldeFolder +
                                                    "/Result_Images/totalmask/totalmask.dcm' was not written.") });
      EXPECT_EQ(b.MaskLabels(), (std::set<float>{ 0 }));
    } },
  { "breast segmentation: dense tissue joins the breast label",
    [](Bench& b)
    {
      Mammogram m(b);
      b.AddOutput("kalde", 2, m.totalMask, "/Result_Images/totalmask/totalmask.dcm");
      b.window.ApplicationBreastSegmentation();
      EXPECT_TRUE(b.Errors().isEmpty()) << b.Errors().join("|").toStdString();
      EXPECT_TRUE(Exists(m.kaldeFolder + "/actualMask.nii.gz"));
      // The tool wrote 0, 1 and 2; the launcher turns 2 into 1 and loads that merged mask, which
      // it also keeps as actualMask.nii.gz in the tool's folder. Pixel (0, 4), dense tissue in the
      // source, therefore reads 1.
      EXPECT_EQ(b.MaskLabels(), (std::set<float>{ 0, 1 }));
      EXPECT_EQ(b.MaskAt(0, 4, 0), 1.0f);
    } },
  { "breast density: missing tool named with the place it was looked for",
    [](Bench& b)
    {
      Mammogram m(b);
      const std::string tool = b.Tool("../Resources/bin/kalde");
      fs::remove(tool);
      b.window.ApplicationKALDESingle();
      // The path occurs twice in the expected text: once in the launcher's own message and once in
      // the sentence that NotInstalled appends.
      EXPECT_EQ(b.Errors(), QStringList{ QString::fromStdString(NotInstalled("Cannot find :" + tool, "kalde", tool)) });
      EXPECT_TRUE(b.Runs("kalde").empty());
    } },
  { "mammogram preprocessing checks the first image only; Spindrel links its download page",
    [](Bench& b)
    {
      // Three calls are to give two errors. The first has no image loaded, the second sees a
      // mammogram and stays silent, and the third sees the first image relabelled as T1. Reading
      // the texts with value() yields an empty string instead of going out of range if an error is
      // missing.
      b.window.ImageMamogramPreprocess();
      Mammogram m(b);
      b.window.ImageMamogramPreprocess();
      b.access.slicerManagers().front()->mImageType = TEVRA::T1;
      b.window.ImageMamogramPreprocess();
      EXPECT_EQ(b.Errors().size(), 2);
      EXPECT_EQ(b.Errors().value(0), "Please load an image to run bias correction on");
      EXPECT_TRUE(b.Errors().value(1).startsWith("You have tried running an application that is only valid"));
      // The link table is replaced in memory, so the message can be compared in full. It is the
      // third message but not an error: the count of 3 is the two errors above plus this one.
      b.access.linksYaml() = YAML::Load("inputs:\n  Latest Downloads: {Data: 'https://downloads.example/'}\n");
      b.Trigger(b.access.applicationsMenu(), "Spindrel");
      ASSERT_EQ(b.script.Messages().size(), 3u);
      EXPECT_EQ(b.script.Messages().back().text,
                "Spindrel is available for <a href=\"https://downloads.example/\">Windows</a> only!");
    } },
  { "breast density in batch mode: no arguments; failure reported",
    [](Bench& b)
    {
      b.SetStatus("kalde", "0\n5\n");
      b.window.ApplicationKALDEBatch();
      EXPECT_TRUE(b.Errors().isEmpty());
      b.window.ApplicationKALDEBatch();
      // Each batch run leaves an empty line in the record, so two empty strings mean two runs
      // without arguments. The second one ended with status 5.
      EXPECT_EQ(b.Runs("kalde"), (std::vector<std::string>{ "", "" }));
      EXPECT_EQ(b.Errors(), QStringList{ "KALDE returned with exit code != 0" });
    } },
  { "breast tools refuse an image with more than one slice",
    [](Bench& b)
    {
      // Four slices are enough to be refused. The two launchers called below each have to report
      // it, and the breast-density tool must not have been started.
      b.Load(b.Write(Volume(4), "volume.nii.gz"));
      b.Select(0);
      b.window.ApplicationKALDESingle();
      b.window.ApplicationTexturePipeline();
      EXPECT_EQ(b.Errors().size(), 2);
      EXPECT_TRUE(b.Errors()[0].startsWith("You have tried running an application that is only valid for mammogram"));
      EXPECT_TRUE(b.Runs("kalde").empty());
    } },
  { "texture pipeline from its dialog: output folder with blanks is one argument",
    [](Bench& b)
    {
      Mammogram m(b);
      const std::string output = b.user + "/texture out";
      b.AnswerDialog<fTexturePipelineDialog>([&](fTexturePipelineDialog& d)
                                             { emit d.RunTextureFeaturePipeline({ output }); });
      // Two statuses for the two launches of this case: the first succeeds, the second ends with
      // 2. Its success text must be gone after the second.
      b.SetStatus("RezadeVuriredOzeriziz", "0\n2\n");
      b.window.ApplicationTexturePipeline();
      EXPECT_EQ(b.Runs("RezadeVuriredOzeriziz"), std::vector<std::string>{ Args({ "-i", m.file, "-o", output }) });
      EXPECT_TRUE(fs::is_directory(output));
      EXPECT_TRUE(b.Errors().isEmpty());
      EXPECT_EQ(b.Status(), "RezadeVuriredOzeriziz finished successfully");
      // An answer serves one dialog only, so the second launch needs its own. The output folder
      // already exists by now, which must not trouble the launcher.
      b.AnswerDialog<fTexturePipelineDialog>([&](fTexturePipelineDialog& d)
                                             { emit d.RunTextureFeaturePipeline({ output }); });
      b.window.ApplicationTexturePipeline();
      EXPECT_EQ(b.Errors(), QStringList{ "RezadeVuriredOzeriziz returned with exit code != 0" });
      EXPECT_EQ(b.Status(), "");
    } },
  { "deep learning: four modalities and the drawn mask written, segmentation loaded",
    [](Bench& b)
    {
      // The load order differs on purpose from the order t1, t1ce, t2, flair in which the tool
      // wants its files, so the launcher must go by modality and not by position. The offsets 0,
      // 100, 200 and 300 tell the scans apart: voxel 3 is 4 in the T1Gd scan and 104 in the T1
      // scan.
      const int modalities[] = { TEVRA::T1Gd, TEVRA::T1, TEVRA::FLAIR, TEVRA::T2 };
      for (int i = 0; i < 4; ++i)
      {
        b.Load(b.Write(Volume(4, 100.0f * i), "scan" + std::to_string(i) + ".nii.gz"), modalities[i]);
      }
      b.Draw(1, 1, 1, 1.0f);
      const std::string model = b.user + "/model folder";
      fs::create_directories(model);
      WriteTextFile(model + "/modelConfig.txt", "config\n");
      const std::string output = b.user + "/dm out";
      auto segmentation = Volume(4);
      segmentation->FillBuffer(0.0f);
      // Index 7 is voxel (1, 1, 0), labelled 2, while the drawn stroke is labelled 1 at (1, 1, 1).
      // Once the result is loaded the labels must be 0 and 2, so the stroke has been replaced.
      segmentation->GetBufferPointer()[7] = 2.0f;
      const std::string segFile = b.Write(segmentation, "seg.nii.gz");
      // Argument 4 is the value of the first -o, the output folder; the suffix is the place below
      // it where the launcher looks for the segmentation.
      b.AddOutput("DeepMedic", 4, segFile, "/predictions/testApiSession/predictions/Segm.nii.gz");
      b.AnswerDialog<fDeepMedicDialog>(
        [&](fDeepMedicDialog& d)
        {
          auto* tumourModel = d.findChild<QRadioButton*>("brainTumorSegmentationButton");
          EXPECT_TRUE(tumourModel && tumourModel->isChecked());
          emit d.RunDeepMedic({ model, output });
        });
      b.script.QueueQuestionAnswer({ QMessageBox::Ok, false });
      b.Trigger(b.access.deepLearningMenu(), "Brain Tumor Segmentation");

      const std::string t = orvel::normPath(b.Temp());
      const std::string inputs = t + "/t1.nii.gz," + t + "/t1ce.nii.gz," + t + "/t2.nii.gz," + t + "/flair.nii.gz";
      // The comparison is exact, including the output folder that is passed twice. The mask is
      // written into that same folder and handed over last.
      EXPECT_EQ(b.Runs("DeepMedic"), std::vector<std::string>{ Args({ "-md", model, "-o", output, "-i", inputs, "-o",
                                                                      output, "-m", output + "/dm_mask.nii.gz" }) });
      EXPECT_TRUE(b.Errors().isEmpty()) << b.Errors().join("|").toStdString();
      ASSERT_EQ(b.script.Questions().size(), 1u);
      EXPECT_EQ(b.script.Questions()[0].title, "Long running Application");
      const auto t1ce = ReadImage<Float3>(t + "/t1ce.nii.gz");
      ASSERT_TRUE(t1ce);
      EXPECT_EQ(t1ce->GetBufferPointer()[3], 4.0f) << "the T1Gd image (the first loaded) is the t1ce input";
      const auto drawn = ReadImage<Float3>(output + "/dm_mask.nii.gz");
      ASSERT_TRUE(drawn);
      EXPECT_EQ(drawn->GetPixel({ { 1, 1, 1 } }), 1.0f) << "the drawn stroke is in the mask given to the tool";
      EXPECT_EQ(drawn->GetPixel({ { 2, 1, 1 } }), 0.0f);
      EXPECT_EQ(b.MaskLabels(), (std::set<float>{ 0, 2 }));
      EXPECT_EQ(b.Status(), "Completed.");
    } },
  { "deep learning: its five entries in three menus open its one dialog with their model; what was typed stays",
    [](Bench& b)
    {
      for (int i = 0; i < 4; ++i)
      {
        // Adding i to T1 relies on the four modality constants following one another without a
        // gap.
        b.Load(b.Write(Volume(4, 10.0f * i), "s" + std::to_string(i) + ".nii.gz"), TEVRA::T1 + i);
      }
      struct Door
      {
        QMenu* menu;
        const char* text;
        const char* model;
      };
      // The entries switch between the two models and repeat each from another menu. A dialog that
      // kept the model of its previous opening would show the wrong button at the second, third
      // and fourth entries.
      const Door doors[] = {
        { b.access.applicationsMenu(), "Brain Tumor Segmentation (DeepLearning)", "brainTumorSegmentationButton" },
        { b.access.applicationsMenu(), "Skull Stripping (DeepLearning)", "skullStrippingButton" },
        { b.access.deepLearningMenu(), "Brain Tumor Segmentation", "brainTumorSegmentationButton" },
        { b.access.preprocessingMenu(), "Skull Stripping (DeepLearning)", "skullStrippingButton" },
        { b.access.deepLearningMenu(), "Skull Stripping", "skullStrippingButton" },
      };
      // Collects the address of the dialog shown at each entry; a single address at the end means
      // that all five entries share one object. The typed text starts out empty, so the first
      // opening must show an empty output folder, and each later one the text set at the entry
      // before.
      std::set<const fDeepMedicDialog*> dialogs;
      QString typed;
      for (const Door& door : doors)
      {
        SCOPED_TRACE(door.text);
        bool shown = false;
        b.AnswerDialog<fDeepMedicDialog>(
          [&](fDeepMedicDialog& d)
          {
            // Set inside the callback, so it stays false if the entry opens no dialog. The
            // callback does not emit the run signal, which is why no run of the tool is expected
            // after the loop.
            shown = true;
            dialogs.insert(&d);
            std::vector<std::string> checked;
            for (const QRadioButton* kind : d.findChildren<QRadioButton*>())
            {
              if (kind->isChecked())
              {
                checked.push_back(kind->objectName().toStdString());
              }
            }
            EXPECT_EQ(checked, std::vector<std::string>{ door.model });
            auto* output = d.findChild<QLineEdit*>("outputDirName");
            ASSERT_NE(output, nullptr);
            EXPECT_EQ(output->text(), typed) << "the output folder typed at the entry before";
            typed = QString::fromStdString(b.user + "/typed at ") + door.text;
            output->setText(typed);
          });
        b.Trigger(door.menu, door.text);
        EXPECT_TRUE(shown);
      }
      EXPECT_EQ(dialogs.size(), 1u);
      EXPECT_TRUE(b.Errors().isEmpty()) << b.Errors().join("|").toStdString();
      EXPECT_TRUE(b.Runs("DeepMedic").empty());
      // The window's slot of the model entries refuses a model it does not know.
      b.window.ApplicationDeepMedicSegmentation(3);
      EXPECT_EQ(b.Errors(), QStringList{ "Unsupported model type, please check" });
      // Still five dialogs, one per entry: the refused model number led to an error without
      // opening a sixth.
      EXPECT_EQ(b.script.RecordsOf(ScriptedUserInteraction::Kind::Dialog).size(), 5u);
    } },
  { "deep learning: failure status and missing segmentation keep the drawn mask",
    [](Bench& b)
    {
      for (int i = 0; i < 4; ++i)
      {
        b.Load(b.Write(Volume(4, 100.0f * i), "scan" + std::to_string(i) + ".nii.gz"), TEVRA::T1 + i);
      }
      b.Draw(2, 2, 2, 1.0f);
      const std::string model = b.user + "/model";
      fs::create_directories(model);
      WriteTextFile(model + "/modelConfig.txt", "config\n");
      // The first run ends with 1; the second ends with 0 but writes no segmentation. The two
      // failures have different messages, and neither may touch the drawn voxel.
      b.SetStatus("DeepMedic", "1\n0\n");
      for (int run = 0; run < 2; ++run)
      {
        b.script.QueueQuestionAnswer({ QMessageBox::Ok, false });
        b.window.CallDeepMedicSegmentation({ model, b.user + "/out" });
      }
      EXPECT_EQ(b.Runs("DeepMedic").size(), 2u);
      EXPECT_EQ(b.Errors(),
                (QStringList{ "DeepMedic returned with exit code != 0", "DeepMedic failed to generate results" }));
      EXPECT_EQ(b.MaskAt(2, 2, 2), 1.0f);
      EXPECT_EQ(b.Status(), "");
      // Cancelled confirmation: nothing runs.
      b.script.QueueQuestionAnswer({ QMessageBox::Cancel, false });
      b.window.CallDeepMedicSegmentation({ model, b.user + "/out" });
      EXPECT_EQ(b.Runs("DeepMedic").size(), 2u);
    } },
  { "deep learning: an image of another modality is skipped with a message; no mask, no -m",
    [](Bench& b)
    {
      // The fourth image has a modality the tool cannot use, so FLAIR is missing. The launcher
      // reports that but still runs with the other three, and the list of inputs then ends in a
      // comma because the last place stays empty.
      const int modalities[] = { TEVRA::T1, TEVRA::T1Gd, TEVRA::T2, TEVRA::DEF };
      for (int i = 0; i < 4; ++i)
      {
        b.Load(b.Write(Volume(4, 10.0f * i), "s" + std::to_string(i) + ".nii.gz"), modalities[i]);
      }
      const std::string model = b.user + "/model";
      fs::create_directories(model);
      WriteTextFile(model + "/modelConfig.txt", "config\n");
      b.script.QueueQuestionAnswer({ QMessageBox::Ok, false });
      b.window.CallDeepMedicSegmentation({ model, b.user + "/out" });
      EXPECT_EQ(b.Errors().value(0), "DeepMedic needs the following images to work: T1-Gd, T1, T2, FLAIR");
      ASSERT_EQ(b.Runs("DeepMedic").size(), 1u);
      const std::string t = orvel::normPath(b.Temp());
      EXPECT_EQ(b.Runs("DeepMedic")[0],
                Args({ "-md", model, "-o", b.user + "/out", "-i",
                       t + "/t1.nii.gz," + t + "/t1ce.nii.gz," + t + "/t2.nii.gz,", "-o", b.user + "/out" }));
      // Nothing was drawn in this case, so no mask file is written and the arguments carry no -m.
      EXPECT_FALSE(Exists(b.user + "/out/dm_mask.nii.gz"));
      EXPECT_FALSE(Exists(t + "/flair.nii.gz"));
    } },
  { "segmentation pipeline from the Preprocessing menu; failure status reported",
    [](Bench& b)
    {
      const std::string out = b.user + "/narvo out";
      // The fields run t1c, t1, t2, fl, output, while the tool gets -t1 before -t1c. The different
      // names, with single and double quotes in two of them, would expose a mix-up or a loss of
      // quotes.
      b.AnswerDialog<fNarvoSegmentation>(
        [&](fNarvoSegmentation& d) { emit d.RunNarvoPipeline({ b.user + "/t1c", "t1 'x'", "t2", "fl \"y\"", out }); });
      b.SetStatus("NarvoPipeline", "2\n");
      b.script.QueueQuestionAnswer({ QMessageBox::Ok, false });
      b.Trigger(b.access.preprocessingMenu(), "Narvo Pipeline");
      EXPECT_EQ(b.Runs("NarvoPipeline"),
                std::vector<std::string>{
                  Args({ "-t1", "t1 'x'", "-t1c", b.user + "/t1c", "-t2", "t2", "-fl", "fl \"y\"", "-o", out }) });
      EXPECT_EQ(b.Errors(), QStringList{ "Narvo Pipeline returned with exit code != 0" });
      // The empty third field makes the launcher refuse before it asks for confirmation or starts
      // anything, so no answer is queued and the count of runs stays at 1.
      b.window.CallNarvoPipeline({ "a", "b", "", "d", "e" });
      EXPECT_EQ(b.Errors().back(), "All input images need to be provided for Narvo Pipeline to run.");
      EXPECT_EQ(b.Runs("NarvoPipeline").size(), 1u);
    } },
  { "3-D visualiser: selected image and the written mask; failure reported",
    [](Bench& b)
    {
      b.Load(b.Write(Volume(4), "first.nii.gz"));
      const std::string second = b.Write(Volume(4, 50.0f), "second one.nii.gz");
      b.Load(second);
      // Nothing is drawn yet, so this click must fail without a run. The record further down holds
      // a single line, which confirms that the tool was not started here and that the statuses set
      // later are still unused.
      emit b.access.imagesPanel()->sigVaskoClicked();
      EXPECT_EQ(b.Errors(), QStringList{ "Please initialize a valid mask before trying 3D Visualizer" });
      b.Draw(0, 1, 2, 3.0f);
      b.Select(1);
      b.SetStatus("Vasko", "0\n1\n");
      emit b.access.imagesPanel()->sigVaskoClicked();
      const std::string maskFile = b.Temp() + "/vasko_mask.nii.gz";
      EXPECT_EQ(b.Runs("Vasko"), std::vector<std::string>{ Args({ "-i", second, "-m", maskFile }) });
      const auto written = ReadImage<Float3>(maskFile);
      ASSERT_TRUE(written);
      EXPECT_EQ(written->GetPixel({ { 0, 1, 2 } }), 3.0f);
      emit b.access.imagesPanel()->sigVaskoClicked();
      EXPECT_EQ(b.Errors().back(), "The 3D Visualizer returned with exit code != 0");
      fs::remove(b.Tool("../Resources/bin/Vasko"));
      emit b.access.imagesPanel()->sigVaskoClicked();
      EXPECT_EQ(b.Errors().back().toStdString(),
                NotInstalled("The 3D Visualizer cannot start.", "Vasko", b.Tool("../Resources/bin/Vasko")));
    } },
  { "registration: the batch stops at a failure; only a matrix the run made under a temporary name is removed",
    [](Bench& b)
    {
      const std::string fixed = b.Write(Volume(4), "fixed.nii.gz");
      std::vector<std::string> moving, outputs, matrices;
      for (int i = 0; i < 3; ++i)
      {
        moving.push_back(b.Write(Volume(4, 10.0f * i), "moving " + std::to_string(i) + ".nii.gz"));
        outputs.push_back(b.user + "/registered " + std::to_string(i) + ".nii.gz");
      }
      // The first name contains _reg_to_remove_, which marks a matrix as temporary; the other two
      // are ordinary names. Its run succeeds and the file must be gone afterwards.
      matrices = { b.user + "/m0_reg_to_remove_fixed.mat", b.user + "/kept.mat", b.user + "/m2.mat" };
      b.SetStatus("Preprocessing", "0\n1\n");
      // In the arguments of a run, number 4 is the output image and number 6 the matrix. The
      // matrix is just a copy of an image file, which is enough because the case checks only
      // whether it exists.
      b.AddOutput("Preprocessing", 4, moving[0]);
      b.AddOutput("Preprocessing", 6, moving[0]);
      RegistrationParameters parameters;
      parameters.fixedImage = fixed;
      for (int i = 0; i < 3; ++i)
      {
        parameters.movingImages.push_back({ moving[i], outputs[i], matrices[i] });
      }
      parameters.metric = RegistrationParameters::Metric::MI;
      parameters.mode = RegistrationParameters::Mode::Rigid;
      b.AnswerDialog<fRegistrationDialog>([&](fRegistrationDialog& d) { emit d.RegistrationSignal(parameters); });
      b.Trigger(b.access.preprocessingMenu(), "Registration");
      const std::vector<std::string> runs = b.Runs("Preprocessing");
      ASSERT_EQ(runs.size(), 2u) << "no run after the failing second image";
      EXPECT_EQ(runs[0], Args({ "-i", moving[0], "-o", outputs[0], "-rIA", matrices[0], "-rFI", fixed, "-rNI",
                                "100x50x5", "-rME", "MI", "-reg", "Rigid" }));
      EXPECT_EQ(b.Errors(),
                QStringList{ "Couldn't register with the default parameters; please use command line functionality" });
      EXPECT_TRUE(Exists(outputs[0]));
      EXPECT_FALSE(Exists(matrices[0])) << "temporary matrix made by the run";
      EXPECT_FALSE(Exists(outputs[1]));
      EXPECT_FALSE(Exists(outputs[2]));
      const std::string record = ReadTextFile(b.user + "/m0_reg_to_remove_fixed.txt");
      // The 13 is the length of ",MI,Rigid,100". The record continues with the other iterations
      // and a further field: four commas make five fields, which holds as long as the path of the
      // fixed image has no comma.
      EXPECT_EQ(record.substr(0, fixed.size() + 13), fixed + ",MI,Rigid,100");
      EXPECT_EQ(std::count(record.begin(), record.end(), ','), 4);
    } },
  { "registration: NCC and affine arguments; a matrix that was there before stays",
    [](Bench& b)
    {
      const std::string fixed = b.Write(Volume(4), "fixed.nii.gz");
      const std::string moving = b.Write(Volume(4, 3.0f), "moving.nii.gz");
      const std::string remove = b.user + "/remove dir";
      fs::create_directories(remove);
      // Two near misses for the removal rule: the first file has the temporary marker but existed
      // before the run, and the second has "remove" only in the name of its folder. Both must
      // survive.
      const std::vector<std::string> matrices = { b.user + "/old_reg_to_remove_f.mat", remove + "/m.mat" };
      WriteTextFile(matrices[0], "the user's matrix");
      const std::vector<std::string> outputs = { b.user + "/o1.nii.gz", b.user + "/o2.nii.gz" };
      b.AddOutput("Preprocessing", 4, moving);
      b.AddOutput("Preprocessing", 6, moving);
      RegistrationParameters parameters;
      parameters.fixedImage = fixed;
      parameters.movingImages = { { moving, outputs[0], matrices[0] }, { moving, outputs[1], matrices[1] } };
      parameters.metric = RegistrationParameters::Metric::NCC;
      // The radii become part of the metric argument, NCC-3x3x3. The mode is not set, so this also
      // checks that the default is affine with 12 degrees of freedom.
      parameters.radii = { 3, 3, 3 };
      parameters.iterations = { 10, 5, 1 };
      b.window.Registration(parameters);
      const std::vector<std::string> runs = b.Runs("Preprocessing");
      ASSERT_EQ(runs.size(), 2u);
      EXPECT_NE(runs[0].find("[-rME][NCC-3x3x3][-reg][Affine-12]"), std::string::npos) << runs[0];
      EXPECT_TRUE(b.Errors().isEmpty());
      EXPECT_TRUE(Exists(matrices[0]));
      EXPECT_TRUE(Exists(matrices[1]));
      const std::string record = ReadTextFile(b.user + "/old_reg_to_remove_f.txt");
      // The 21 is the length of ",NCC,3x3x3,Affine,10x". With NCC the radii form a field of their
      // own, which the MI record does not have.
      EXPECT_EQ(record.substr(0, fixed.size() + 21), fixed + ",NCC,3x3x3,Affine,10x");
      EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 1) << "one line, of the last run";
      EXPECT_EQ(b.Status(), "Registration Complete.");
      // Status 0 without the output image: reported, not "Complete".
      fs::remove(b.control + "/Preprocessing.outputs");
      parameters.movingImages = { { moving, b.user + "/never.nii.gz", b.user + "/x.mat" } };
      parameters.metric = RegistrationParameters::Metric::MI;
      parameters.mode = RegistrationParameters::Mode::Rigid;
      parameters.iterations = { 1, 1, 1 };
      b.window.Registration(parameters);
      EXPECT_EQ(b.Errors().back().toStdString(),
                "Registration did not write its output image '" + b.user + "/never.nii.gz'.");
      EXPECT_EQ(b.Status(), "");
    } },
  { "bias correction: N4 with the dialog's numbers, result loaded, temporary folder gone",
    [](Bench& b)
    {
      b.Load(b.Write(Volume(4), "biased.nii.gz"));
      b.Select(0);
      const std::string output = b.user + "/corrected image.nii.gz";
      b.AddOutput("Preprocessing", 4, b.Write(Volume(4, 5.0f), "corrected source.nii.gz"));
      BiasCorrectionParameters parameters;
      parameters.outputFile = output;
      b.AnswerDialog<fBiasCorrectionDialog>([&](fBiasCorrectionDialog& d) { emit d.CallBiasCorrection(parameters); });
      b.Trigger(b.access.preprocessingMenu(), "BiasCorrection");
      const std::vector<std::string> runs = b.Runs("Preprocessing");
      ASSERT_EQ(runs.size(), 1u);
      // The tail is compared exactly and holds the default numbers of the parameters. The start of
      // the line contains a temporary folder whose name is not fixed, so the next check looks only
      // at the file name and the -o that follows it.
      const std::string tail = Args(
        { "-o", output, "-nS", "3", "-nF", "0.01", "-nB", "10", "-nFL", "4", "-nMI", "100", "-nFWHM", "0.15", "-n4" });
      EXPECT_EQ(runs[0].substr(runs[0].size() - tail.size()), tail);
      EXPECT_NE(runs[0].find("/TEMP_TEVRA_BIASCORRECTION.nii.gz][-o]"), std::string::npos);
      EXPECT_EQ(b.access.slicerManagers().size(), 2u);
      EXPECT_EQ(b.Status(), "Bias correction finished");
      // The temporary input must be cleaned up after a success, and the same check is repeated
      // below for a failure.
      EXPECT_TRUE(orvel::filesInDirectory(ScratchHome() + "/.orvelTemp", false).empty());
      // A failure status: reported, nothing loaded.
      b.SetStatus("Preprocessing", "1\n");
      parameters.method = BiasCorrectionParameters::Method::N3;
      parameters.outputFile = b.user + "/other.nii.gz";
      b.window.CallBiasCorrection(parameters);
      EXPECT_EQ(b.Status(), "Error in Bias correction!");
      // The last five characters are the method flag; the N3 method changes the closing -n4 into
      // -n3. Two images remain loaded, the original and the result of the first correction.
      EXPECT_EQ(b.Runs("Preprocessing").back().substr(b.Runs("Preprocessing").back().size() - 5), "[-n3]");
      EXPECT_EQ(b.access.slicerManagers().size(), 2u);
      EXPECT_TRUE(orvel::filesInDirectory(ScratchHome() + "/.orvelTemp", false).empty());
    } },
  { "diffusion measures registered by the tool beside the executable, the bar moving with each program run",
    [](Bench& b)
    {
      DiffusionInput d(b);
      // Argument 11 is the output in both calls of the program: the matrix after -o when it finds
      // the transform, and the registered map, the last argument, when it resamples. One entry
      // therefore serves both runs.
      b.AddOutput("rundle", 11, d.fixed);
      // The bar is reset before the recording begins, so the list starts with the first change
      // made by the calculation and the reset is not taken for a step.
      b.window.updateProgress(0, "", 100);
      std::vector<int> progress;
      const QMetaObject::Connection recording = QObject::connect(
        b.access.progressBar(), &QProgressBar::valueChanged, [&progress](int value) { progress.push_back(value); });
      d.Request(b, true, false, true);
      // The recording lambda holds a reference to the local vector, while the window and its bar
      // live longer. The connection is cut here so that no later change of the bar reaches a
      // vector that is gone.
      QObject::disconnect(recording);
      // Reading and fitting, the unregistered map, the transform, the
      // resampling, the end.
      ASSERT_FALSE(progress.empty());
      ExpectForwardThenIdle(progress, 5u);
      const std::string o = d.output;
      EXPECT_EQ(
        b.Runs("rundle"),
        (std::vector<std::string>{
          Args({ "-d", "3", "-a", "-ia-image-centers", "-dof", "6", "-i", d.fixed,
                 o + "/unregistered_FractionalAnisotropy.nii.gz", "-o", o + "/affine_FractionalAnisotropy.mat" }),
          Args({ "-d", "3", "-rf", d.fixed, "-ri", "LINEAR", "-r", o + "/affine_FractionalAnisotropy.mat", "-rm",
                 o + "/unregistered_FractionalAnisotropy.nii.gz", o + "/FractionalAnisotropy.nii.gz" }) }));
      EXPECT_TRUE(b.Errors().isEmpty()) << b.Errors().join("|").toStdString();
      EXPECT_EQ(orvel::filesInDirectory(o, false),
                (std::vector<std::string>{ "FractionalAnisotropy.nii.gz", "affine_FractionalAnisotropy.mat",
                                           "unregistered_FractionalAnisotropy.nii.gz" }));
      EXPECT_EQ(b.Runs("Preprocessing").size(), 0u);
    } },
  { "diffusion measures: failing transforms reported in the window, no resampling",
    [](Bench& b)
    {
      DiffusionInput d(b);
      b.SetStatus("rundle", "1\n");
      d.Request(b, true, true, true);
      // Two maps are asked for, and a map takes two runs when all goes well, one for the transform
      // and one for the resampling. Two runs instead of four mean that each transform was tried
      // and no resampling followed, with one message for both failures.
      EXPECT_EQ(b.Runs("rundle").size(), 2u) << "both transforms are tried";
      EXPECT_EQ(b.Errors(), QStringList{ "Something went wrong when generating transforms with Rundle.\n" });
      EXPECT_FALSE(Exists(d.output + "/FractionalAnisotropy.nii.gz"));
      // Without registration no tool runs and the maps are written.
      d.Request(b, false, true, false);
      EXPECT_EQ(b.Runs("rundle").size(), 2u);
      EXPECT_TRUE(Exists(d.output + "/ApparentDiffusionCoefficient.nii.gz"));
    } },
  { "diffusion measures without registration: the bar moves through reading, fitting and each map written",
    [](Bench& b)
    {
      DiffusionInput d(b);
      b.window.updateProgress(0, "", 100);
      std::vector<int> progress;
      const QMetaObject::Connection recording = QObject::connect(
        b.access.progressBar(), &QProgressBar::valueChanged, [&progress](int value) { progress.push_back(value); });
      d.Request(b, true, true, false);
      QObject::disconnect(recording);
      EXPECT_TRUE(b.Errors().isEmpty()) << b.Errors().join("|").toStdString();
      EXPECT_TRUE(Exists(d.output + "/FractionalAnisotropy.nii.gz"));
      // The map named ADC holds the trace: its file says so in the header's
      // description (80 bytes at offset 148 of a NIfTI-1 header, read here
      // with zlib alone), and the box at the end says so.
      char header[348] = {};
      gzFile file = gzopen((d.output + "/ApparentDiffusionCoefficient.nii.gz").c_str(), "rb");
      ASSERT_NE(file, nullptr);
      // gzread unpacks the data and returns the number of bytes it delivered, so a short or
      // damaged file shows up as a different count.
      EXPECT_EQ(gzread(file, header, sizeof header), static_cast<int>(sizeof header));
      gzclose(file);
      // The description field need not end in a zero byte when all 80 are used, so the length is
      // bounded to keep the string from running into the next header field.
      const std::string description(header + 148, strnlen(header + 148, 80));
      EXPECT_NE(description.find("trace"), std::string::npos) << description;
      EXPECT_NE(description.find("3 x mean diffusivity"), std::string::npos) << description;
      const std::vector<MessageRequest> results = b.script.Results();
      ASSERT_EQ(results.size(), 1u);
      EXPECT_EQ(results[0].title.toStdString(), "Diffusion Derivatives");
      EXPECT_NE(results[0].text.toStdString().find("Diffusion measures written to " + d.output), std::string::npos);
      EXPECT_NE(results[0].text.toStdString().find("holds the tensor's trace"), std::string::npos);
      EXPECT_NE(results[0].text.toStdString().find("three times the mean diffusivity"), std::string::npos);
      ASSERT_FALSE(progress.empty());
      ExpectForwardThenIdle(progress, 4u);
    } },
  { "segmentation viewer: valid workspace, saved mask loaded back",
    [](Bench& b)
    {
      std::vector<std::string> images;
      for (int i = 0; i < 3; ++i)
      {
        images.push_back(b.Write(Volume(4, 7.0f * i), "layer " + std::to_string(i) + ".nii.gz"));
        b.Load(images.back());
      }
      b.Draw(3, 3, 3, 1.0f);
      auto saved = Volume(4);
      saved->FillBuffer(0.0f);
      saved->SetPixel({ { 4, 2, 1 } }, 2.0f);
      const std::string maskFile = b.Temp() + "/mask.nii.gz";
      // Argument number 0 means that the suffix is the whole target path. It is needed here
      // because the tool receives only the workspace file; the path of the mask is written inside
      // that file and is no argument.
      b.AddOutput("Segvue", 0, b.Write(saved, "saved in viewer.nii.gz"), maskFile);
      b.Trigger(b.access.applicationsMenu(), "Segvue");
      const std::string workspace = b.Temp() + "/testXML.segvue";
      EXPECT_EQ(b.Runs("Segvue"), std::vector<std::string>{ Args({ "-w", workspace }) });
      EXPECT_TRUE(b.Errors().isEmpty()) << b.Errors().join("|").toStdString();
      // With --valid, xmllint checks the workspace against its document type and not just for
      // well-formed XML, and it returns 0 only if both hold. On a failure the file's text is added
      // to the message.
      EXPECT_EQ(orvel::runProgram("/usr/bin/xmllint", { "--valid", "--noout", workspace }), 0)
        << ReadTextFile(workspace);
      Registry read;
      read.ReadFromXMLFile(workspace.c_str());
      EXPECT_EQ(read.Entry("Version").GetText(), "20161029");
      EXPECT_EQ(read.Entry("Layers.Layer[000].Role").GetText(), "MainRole");
      EXPECT_EQ(read.Entry("Layers.Layer[002].Role").GetText(), "OverlayRole");
      EXPECT_EQ(read.Entry("Layers.Layer[002].AbsolutePath").GetText(), images[2]);
      EXPECT_EQ(read.Entry("Layers.Layer[001].ProjectMetaData.ORLA.SliceViewLayerLayout").GetText(), "Stacked");
      // The three images take layers 0 to 2, the first as main image and the last checked as
      // overlay, so the mask is layer 3. It has the segmentation role and no ProjectMetaData
      // folder.
      EXPECT_EQ(read.Entry("Layers.Layer[003].Role").GetText(), "SegmentationRole");
      EXPECT_EQ(read.Entry("Layers.Layer[003].AbsolutePath").GetText(), maskFile);
      EXPECT_FALSE(read.Entry("Layers.Layer[000].LayerMetaData.CustomNickName").IsNull());
      EXPECT_FALSE(read.Folder("Layers.Layer[003]").HasFolder("ProjectMetaData"));
      // The drawn label 1 is gone and the label 2 of the saved file is there, so the mask was read
      // back from the file and not left as it was handed over.
      EXPECT_EQ(b.MaskLabels(), (std::set<float>{ 0, 2 }));
      EXPECT_EQ(b.Status(), "Mask saved from Segvue loaded");
    } },
  { "segmentation viewer: a failure status leaves the mask and says so",
    [](Bench& b)
    {
      b.Load(b.Write(Volume(4), "only.nii.gz"));
      b.Draw(1, 2, 3, 1.0f);
      b.SetStatus("Segvue", "9\n");
      b.window.ApplicationSEGVUE();
      EXPECT_EQ(b.Errors(), QStringList{ "Segvue returned with exit code != 0; the drawn mask is unchanged." });
      EXPECT_EQ(b.MaskAt(1, 2, 3), 1.0f);
      EXPECT_NE(b.Status(), "Mask saved from Segvue loaded");
    } },
};

struct UserFolders
{
  // mkdir reports a folder that already exists as an error, and the result is ignored, so folders
  // left by an earlier test do no harm. Both tests build this object before their first window.
  UserFolders()
  {
    ::mkdir(settingsFolder.c_str(), 0700);
    ::mkdir(versionFolder.c_str(), 0700);
  }
};
} // namespace

// Runs the table with a new Bench per case, so no images, records or queued answers carry over. A
// fatal assertion inside a case returns from that case's lambda only; the count of running tools
// is still checked and the next case still runs. The trace adds the name of the case to each
// failure.
TEST(ToolLauncherTable, EachLauncherAgainstRecordingStandIns)
{
  UserFolders folders;
  for (const LauncherCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    Bench bench;
    c.run(bench);
    EXPECT_EQ(bench.window.RunningToolCount(), 0);
  }
}

namespace
{
// A diffusion series whose fractional anisotropy is high in an off-centre
// ellipsoid of tissue diffusing along x and 0 around it (isotropic), b0 1000
// everywhere: the same six directions and b-value 1000 as DiffusionInput.
void MakeBlobSeries(DiffusionInput& d)
{
  using Series = itk::Image<float, 4>;
  // Replaces the image and the mask on disk under the same names, so the gradient files already
  // written by DiffusionInput still apply. The direction table below must therefore stay in step
  // with them, volume by volume.
  auto series = Series::New();
  series->SetRegions(Series::SizeType{ { 28, 26, 18, 7 } });
  series->Allocate();
  const double directions[7][3] = { { 0, 0, 0 },           { 1, 0, 0 },           { 0, 1, 0 },          { 0, 0, 1 },
                                    { 0.7071, 0.7071, 0 }, { 0.7071, 0, 0.7071 }, { 0, 0.7071, 0.7071 } };
  for (int t = 0; t < 7; ++t)
    for (int z = 0; z < 18; ++z)
      for (int y = 0; y < 26; ++y)
        for (int x = 0; x < 28; ++x)
        {
          // The ellipsoid is centred at (11, 14, 8) with half axes 7, 5 and 4. Its surface counts
          // as tissue: (18, 14, 8) gives exactly 1 and is inside, (19, 14, 8) is outside. The
          // three different half axes give the registration a shape with no equal directions, and
          // the blob keeps clear of the image border.
          const double dx = (x - 11.0) / 7.0, dy = (y - 14.0) / 5.0, dz = (z - 8.0) / 4.0;
          const bool tissue = dx * dx + dy * dy + dz * dz <= 1.0;
          const double* g = directions[t];
          // Diffusivity along direction g for a tensor with 0.0017 on x and 0.0003 on y and z. At
          // b-value 1000 the signal is about 183 along x, 741 along y and 368 along the xy
          // diagonal, which gives an anisotropy of about 0.8. Outside, 0.0008 in each direction
          // gives about 449 throughout and so no anisotropy.
          const double adc = tissue ? 1.7e-3 * g[0] * g[0] + 0.3e-3 * (g[1] * g[1] + g[2] * g[2]) : 0.8e-3;
          series->SetPixel({ { x, y, z, t } }, static_cast<float>(t == 0 ? 1000.0 : 1000.0 * std::exp(-1000.0 * adc)));
        }
  EXPECT_TRUE(WriteImageFile<Series>(series, d.dwi));
  using Mask = itk::Image<unsigned char, 3>;
  auto mask = Mask::New();
  mask->SetRegions(Mask::SizeType{ { 28, 26, 18 } });
  mask->Allocate();
  mask->FillBuffer(1);
  EXPECT_TRUE(WriteImageFile<Mask>(mask, d.mask));
}
} // namespace

// Without the registration program beside the executable, the maps are
// registered in-process: the fractional anisotropy map registered to itself
// moved by (3, -2, 1) mm gives a transform that takes each fixed point back
// by that shift, and the registered map on the fixed grid.
TEST(ToolLauncherTable, DiffusionMapsRegisteredInProcessWithoutTheTool)
{
  UserFolders folders;
  Bench b;
  fs::remove(b.executableFolder + "rundle");
  DiffusionInput d(b);
  MakeBlobSeries(d);
  const std::string unregisteredOutput = d.output;
  // A first request without registration produces the map that is shifted below to become the
  // fixed image.
  d.Request(b, true, false, false);
  ASSERT_TRUE(b.Errors().isEmpty()) << b.Errors().join("|").toStdString();
  const Float3::Pointer fa = ReadImage<Float3>(unregisteredOutput + "/FractionalAnisotropy.nii.gz");
  ASSERT_TRUE(fa);
  auto origin = fa->GetOrigin();
  origin[0] += 3.0;
  origin[1] -= 2.0;
  origin[2] += 1.0;
  // Only the origin changes and the voxel values stay, so the same content now lies 3 mm further
  // in x, 2 mm back in y and 1 mm further in z. The shift is thus known exactly and involves no
  // interpolation.
  fa->SetOrigin(origin);
  d.fixed = b.Write(fa, "moved fa.nii.gz");
  // A new folder keeps the files of the first request out of the listing checked below.
  d.output = b.user + "/registered out";
  b.window.updateProgress(0, "", 100);
  std::vector<int> progress;
  const QMetaObject::Connection recording = QObject::connect(
    b.access.progressBar(), &QProgressBar::valueChanged, [&progress](int value) { progress.push_back(value); });
  d.Request(b, true, false, true);
  QObject::disconnect(recording);
  EXPECT_TRUE(b.Errors().isEmpty()) << b.Errors().join("|").toStdString();
  // The bar goes on from the fit through the registration's levels, never
  // back to the start.
  ASSERT_FALSE(progress.empty());
  ExpectForwardThenIdle(progress, 8u);
  EXPECT_EQ(orvel::filesInDirectory(d.output, false),
            (std::vector<std::string>{ "FractionalAnisotropy.nii.gz", "affine_FractionalAnisotropy.mat",
                                       "unregistered_FractionalAnisotropy.nii.gz" }));
  const auto transform = preprocessing_testing::ReadTransform(d.output + "/affine_FractionalAnisotropy.mat");
  ASSERT_TRUE(transform);
  // The three points lie on the long axis of the blob, at its centre and 5 mm to either side. The
  // fixed point (14, 12, 9), for instance, must map to (11, 14, 8). One point alone would test the
  // shift; three also catch a turn or a scaling. The tolerance of 0.5 mm is half a voxel.
  for (double x : { 6.0, 11.0, 16.0 })
  {
    itk::Point<double, 3> p;
    p[0] = x + 3.0;
    p[1] = 14.0 - 2.0;
    p[2] = 8.0 + 1.0;
    const auto q = transform->TransformPoint(p);
    EXPECT_NEAR(q[0], x, 0.5);
    EXPECT_NEAR(q[1], 14.0, 0.5);
    EXPECT_NEAR(q[2], 8.0, 0.5);
  }
  const Float3::Pointer registered = ReadImage<Float3>(d.output + "/FractionalAnisotropy.nii.gz");
  ASSERT_TRUE(registered);
  // The shifted origin shows that the result was resampled onto the fixed image's grid and not
  // merely copied from the moving one.
  EXPECT_EQ(registered->GetOrigin(), origin);
  EXPECT_EQ(b.Runs("rundle").size(), 0u);
}
