#pragma once

#include "ScratchHome.h"
#include "TevraGlobals.h"
#include "WebEngineSandbox.h"

#include <QApplication>
#include <QSurfaceFormat>
#include <QVTKOpenGLNativeWidget.h>

#include <cstdlib>
#include <sys/stat.h>

namespace tevra_bench
{
// What a benchmark of the real main window does before its QApplication:
// runs itself again in a scratch home (returns that run's status, else -1 in
// the run that goes on), answers no boxes by itself (unattended), makes the
// settings folders, turns the web engine's sandbox off as root (as the
// program itself does: the help pages make a web engine) and sets the views'
// OpenGL format.
inline int PrepareWindowBenchmark(int argc, char** argv)
{
  const int status = tevra_testing::RunInScratchHome(argc, argv);
  if (status >= 0)
  {
    return status;
  }
  ::setenv("TEVRA_UNATTENDED", "1", 0);
  ::mkdir(settingsFolder.c_str(), 0700);
  ::mkdir(versionFolder.c_str(), 0700);
  turnOffWebEngineSandboxWhenRoot(dailyLogFile);
  QSurfaceFormat::setDefaultFormat(QVTKOpenGLNativeWidget::defaultFormat());
  QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  return -1;
}
} // namespace tevra_bench
