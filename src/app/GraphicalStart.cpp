#include "GraphicalStart.h"

#include "CheckOpenGLVersion.h"
#include "Environment.h"
#include "FileSystem.h"
#include "ImageOpener.h"
#include "ImageReadAhead.h"
#include "Logging.h"
#include "MessageBoxes.h"
#include "Paths.h"
#include "QtUserInteraction.h"
#include "SystemInformation.h"
#include "TevraGlobals.h"
#include "Text.h"
#include "WebEngineSandbox.h"
#include "fMainWindow.h"

#include <QApplication>
#include <QStringList>
#include <QSurfaceFormat>
#include <QVTKOpenGLNativeWidget.h>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <itkFileOutputWindow.h>
#include <memory>
#include <vtkFileOutputWindow.h>
#include <vtkNew.h>

#include <unistd.h>
#include <xcb/xcb.h>

namespace
{
// Marks the process started again by restartWithSoftwareRendering.
constexpr const char* softwareRenderingRestartVariable = "TEVRA_SOFTWARE_RENDERING_RESTART";

QStringList toQStringList(const std::vector<std::string>& names)
{
  QStringList list;
  for (const std::string& name : names)
  {
    list << QString::fromStdString(name);
  }
  return list;
}

void writeSystemReport()
{
  const QStringList lines = SystemInformation().GetSystemInformation();
  for (const QString& line : lines)
  {
    // The report's blank entries space its sections out on the screen; in
    // the log they would be lines that say nothing.
    if (!line.trimmed().isEmpty())
    {
      orvel::Logging(dailyLogFile, line.toStdString());
    }
  }
}

// Restores the numeric locale that was set when the object was made.
class NumericLocaleGuard
{
public:
  explicit NumericLocaleGuard(const char* temporaryLocale)
  {
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    m_saved = current != nullptr ? current : "C";
    std::setlocale(LC_NUMERIC, temporaryLocale);
  }
  ~NumericLocaleGuard() { std::setlocale(LC_NUMERIC, m_saved.c_str()); }
  NumericLocaleGuard(const NumericLocaleGuard&) = delete;
  NumericLocaleGuard& operator=(const NumericLocaleGuard&) = delete;

private:
  std::string m_saved;
};
} // namespace

void writeUnattendedLine(const std::string& line)
{
  std::cerr << line << std::endl;
}

std::string displayProblem()
{
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform != nullptr && *platform != '\0' && std::strncmp(platform, "xcb", 3) != 0)
  {
    return {};
  }
  const char* display = std::getenv("DISPLAY");
  // The same connection Qt's plugin makes (to $DISPLAY), closed at once.
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool connected = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  if (connected)
  {
    return {};
  }
  const std::string which = display == nullptr || *display == '\0'
                              ? std::string("no display is set (DISPLAY is empty)")
                              : "the display \"" + std::string(display) + "\" does not answer";
  return "Tevra's window needs a display, and " + which +
         ", so Qt's X11 platform plugin cannot start.\n"
         "Start Tevra from a desktop session, or on a virtual display with Xvfb:\n"
         "  xvfb-run -a -s \"-screen 0 1920x1080x24\" Tevra [options]\n"
         "The command-line applications (Tevra <application> ...) need no display.\n";
}

ToolkitWarningFiles::ToolkitWarningFiles(const std::string& folder)
{
  vtkNew<vtkFileOutputWindow> vtkWarnings;
  vtkWarnings->SetFileName((folder + "vtk_errors.txt").c_str());
  vtkWarnings->SetAppend(false);
  vtkOutputWindow::SetInstance(vtkWarnings);
  itk::FileOutputWindow::Pointer itkWarnings = itk::FileOutputWindow::New();
  itkWarnings->SetFileName(folder + "itk_errors.txt");
  itkWarnings->SetFlush(true);
  itkWarnings->SetAppend(false);
  itk::OutputWindow::SetInstance(itkWarnings);
}

ToolkitWarningFiles::~ToolkitWarningFiles()
{
  // The toolkits make their default windows again when next needed.
  vtkOutputWindow::SetInstance(nullptr);
  itk::OutputWindow::SetInstance(nullptr);
}

bool checkOpenGLOncePerMachine(const std::string& markerFile)
{
  if (orvel::isFile(markerFile))
  {
    return true;
  }
  std::cout << "Checking for compatible OpenGL - this will happen only once.\n" << std::flush;
  CheckOpenGLVersion check;
  if (check.hasVersion_3_2())
  {
    std::cout << "Compatible OpenGL was found. This check will not happen again for this machine.\n" << std::flush;
    // A marker that cannot be written is not reported: the check repeats.
    std::ofstream marker(markerFile, std::ios::out | std::ios::trunc);
    marker << "Compatible OpenGL version present.\n";
    return true;
  }

  const std::string message =
    std::string("A working 3.2 version of OpenGL was not found in your hardware/software combination; "
                "consequently, Tevra's GUI will not work; all CLIs will work as expected.\n\n") +
    "\tOpenGL Version : " + check.version + "\n" + "\tOpenGL Renderer: " + check.renderer + "\n" +
    "\tOpenGL Vendor  : " + check.vendor + "\n\n" +
    "Please install OpenGL version 3.2 or greater, or use the command line interface to run Tevra." +
    "\n\nCheck the documentation for details.";
  orvel::Logging(dailyLogFile, "OpenGL 3.2 not found (version '" + check.version + "', renderer '" + check.renderer +
                                 "', vendor '" + check.vendor + "'); requesting software rendering");
  showModalMessage(message, nullptr, "Error");
  const std::string warning = "WARNING: Trying to run Tevra GUI using software rendering - this might not work on all "
                              "systems and in those cases, only the CLI will be available.\n";
  std::cerr << warning << std::flush;
  showModalMessage(warning, nullptr, "Error");
  return false;
}

void restartWithSoftwareRendering(const std::vector<std::string>& arguments)
{
  // Qt reads QT_OPENGL; Mesa's GLX reads LIBGL_ALWAYS_SOFTWARE when the
  // display connection and the first context are made, which the check has
  // already done in this process: only a new process image sees them in time.
  orvel::setEnvironmentVariable("QT_OPENGL", "software");
  orvel::setEnvironmentVariable("LIBGL_ALWAYS_SOFTWARE", "1");
  orvel::setEnvironmentVariable(softwareRenderingRestartVariable, "1");
  orvel::Logging(dailyLogFile, "Starting again with software rendering");
  std::cout << std::flush;
  std::cerr << std::flush;
  std::fflush(nullptr);
  std::vector<char*> argv;
  for (const std::string& argument : arguments)
  {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  // The same executable, whatever path or name it was started by.
  ::execv("/proc/self/exe", argv.data());
  const int error = errno;
  ::unsetenv(softwareRenderingRestartVariable);
  orvel::Logging(dailyLogFile, std::string("Cannot start again with software rendering (") + std::strerror(error) +
                                 "); going on with the variables set late");
}

int runGraphicalApplication(int argc, char** argv, const GraphicalStartOptions& options)
{
  // Qt takes its own options out of the argument vector; a restart gets the
  // arguments as they were given.
  const std::vector<std::string> arguments(argv, argv + argc);
  // Set by the process that found no OpenGL 3.2 and started this one with
  // software rendering: it has shown the boxes, and the check would only fail
  // again. The variable is not handed on to tool programs.
  const bool restartedForSoftwareRendering = std::getenv(softwareRenderingRestartVariable) != nullptr;
  ::unsetenv(softwareRenderingRestartVariable);

  const std::string noDisplay = displayProblem();
  if (!noDisplay.empty())
  {
    std::cerr << noDisplay << std::flush;
    orvel::Logging(dailyLogFile, "No display for the window; ending with status 1");
    return 1;
  }
  // Before the application object: the about page's web engine (loaded with
  // the help pages' library when a page is first shown, at a first start
  // right after the window) would end the process as root with its sandbox on.
  turnOffWebEngineSandboxWhenRoot(dailyLogFile);

  QSurfaceFormat::setDefaultFormat(QVTKOpenGLNativeWidget::defaultFormat());
  QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
  QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
  // The help browser's web engine shares the views' OpenGL contexts; set
  // before the application object also for an engine loaded later.
  QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  // From here on every box, question and picker shows real widgets (or, with
  // TEVRA_UNATTENDED set, is written to the error stream).
  QtUserInteraction interaction(QtUserInteraction::UnattendedRequestedByEnvironment(), writeUnattendedLine);
  const ScopedUserInteraction useInteraction(interaction);

  writeSystemReport();
  if (restartedForSoftwareRendering)
  {
    orvel::Logging(dailyLogFile, "Running with software rendering");
  }
  else if (!checkOpenGLOncePerMachine(settingsFolder + "openglVersionCheck.txt"))
  {
    restartWithSoftwareRendering(arguments);
  }

  const ToolkitWarningFiles warningFiles(settingsFolder);

  int status = 0;
  {
    std::vector<std::string> imagesToLoad;
    std::string maskToLoad;
    if (!options.imageList.empty())
    {
      for (const std::string& image : orvel::stringSplit(options.imageList, ","))
      {
        // A folder stands for the DICOM series it holds.
        if (orvel::fileExists(image) || orvel::directoryExists(image))
        {
          imagesToLoad.push_back(image);
        }
      }
      if (imagesToLoad.empty())
      {
        std::cerr << "No valid images were provided.\n";
        status = 1;
      }
      else
      {
        for (const std::string& mask : orvel::stringSplit(options.maskList, ","))
        {
          if (orvel::fileExists(mask))
          {
            maskToLoad = mask;
            break;
          }
        }
      }
    }
    // The first image is read while the window is made and shown; the
    // opening takes the read (its checks and errors as they would be) and
    // goes on as if it had read the file itself. Not for images so large
    // that the opening first asks whether to go on.
    std::unique_ptr<ImageReadAhead> readAhead;
    if (!imagesToLoad.empty() && !imagesExceedMemory(toQStringList(imagesToLoad), std::string(), 0.05f))
    {
      readAhead = std::make_unique<ImageReadAhead>(orvel::normPath(imagesToLoad.front()), "RAI");
    }

    fMainWindow window;
    if (options.advanced)
    {
      window.EnableAdvancedVisualizer();
    }

    if (status == 0)
    {
      {
        // Command-line files are read with the C conventions for numbers.
        NumericLocaleGuard posixNumbers("POSIX");
        // The window is on the screen before the command line's images open
        // into it, as it is when they come through the menu or a drop: every
        // door shows an image the same way.
        window.showMaximized();
        QApplication::processEvents();
        if (!imagesToLoad.empty())
        {
          window.useCommandLineReadAhead(std::move(readAhead));
          window.loadFromCommandLine(imagesToLoad, options.comparisonMode, maskToLoad, options.tumorPointFile,
                                     options.tissuePointFile, options.maskOpacity, false);
        }
        if (!orvel::fileExists(tutorialMarker))
        {
          window.aboutAtStart();
        }
        else
        {
          // The keyboard from the first key press, also without a window
          // manager.
          window.activateWindow();
        }
      }
      status = QApplication::exec();
    }
  }
  return status;
}
