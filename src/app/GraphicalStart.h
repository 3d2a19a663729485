#pragma once

#include <string>
#include <vector>

// The options of a graphical start, as read from the command line.
struct GraphicalStartOptions
{
  std::string imageList;       // "i": comma-separated image files
  std::string maskList;        // "m": comma-separated mask files, the first existing one is used
  float maskOpacity = 1.0f;    // "mo"
  std::string tumorPointFile;  // "tu"
  std::string tissuePointFile; // "ts"
  bool comparisonMode = false; // "c"
  bool advanced = false;       // "a"
};

// The graphical face of the program, after the command line was read: OpenGL
// surface format, the Qt application, the system report in the daily log, the
// once-per-machine OpenGL check, the toolkits' warning files, the main window
// with the command-line images, and the event loop. Returns main's status: the
// event loop's result, or 1 when images were named but none exists.
int runGraphicalApplication(int argc, char** argv, const GraphicalStartOptions& options);

// Puts one line of the unattended handler (a box, question, picker or dialog
// answered without a person) on the error stream: the program's entry gives it
// to every unattended handler it makes.
void writeUnattendedLine(const std::string& line);

// Why the window cannot be shown, for a person to read (what is missing and
// how to run on a virtual display), or empty when it can. Only Qt's X11
// platform (the default one, or QT_QPA_PLATFORM starting with "xcb") is
// checked: its plugin ends the process with SIGABRT when no X server answers,
// so the connection is tried here first.
std::string displayProblem();

// Sends the rendering and image toolkits' warnings to "vtk_errors.txt" and
// "itk_errors.txt" in a folder for the lifetime of the object. Neither file is
// appended to: each run's warnings replace the previous run's once the first
// warning is written.
class ToolkitWarningFiles
{
public:
  explicit ToolkitWarningFiles(const std::string& folder);
  ~ToolkitWarningFiles();
  ToolkitWarningFiles(const ToolkitWarningFiles&) = delete;
  ToolkitWarningFiles& operator=(const ToolkitWarningFiles&) = delete;
};

// The OpenGL check of start-up, once per machine: nothing when the marker file
// exists; otherwise checks for OpenGL 3.2 and, when found, writes the marker;
// when not found, tells the user (two boxes and a warning on the error
// stream) and writes no marker (so the check repeats at the next start).
// Returns whether the check passed (true also when the marker existed).
bool checkOpenGLOncePerMachine(const std::string& markerFile);

// Requests software rendering (QT_OPENGL=software, LIBGL_ALWAYS_SOFTWARE=1)
// and starts this executable again in the same process with the arguments:
// the OpenGL libraries read these variables only when the first display
// connection and context are made, before the new process has any. Returns
// only when the restart failed (logged; the variables stay set).
void restartWithSoftwareRendering(const std::vector<std::string>& arguments);
