#include "PrivateDisplay.h"
#include "ScratchHome.h"

#include <QApplication>
#include <QSurfaceFormat>
#include <QVTKOpenGLNativeWidget.h>
#include <cstdlib>
#include <gtest/gtest.h>

// Entry of the GUI tests: a real QApplication with VTK's OpenGL surface
// format, on a private X server of the test process (see PrivateDisplay;
// else the display given, such as xvfb-run's) with Mesa's software renderer.
int main(int argc, char** argv)
{
  const int status = tevra_testing::RunInScratchHome(argc, argv);
  if (status >= 0)
  {
    return status;
  }
  ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  // A box or picker that a test did not answer (see ScriptedUserInteraction)
  // is written to the error stream and answered as closed, never shown: no
  // GUI test, and no program a test starts, can hang on it.
  ::setenv("TEVRA_UNATTENDED", "1", 0);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
  if (::testing::GTEST_FLAG(list_tests))
  {
    // Test discovery runs without a display (for every label): listing needs
    // no application object.
    return RUN_ALL_TESTS();
  }
  const tevra_testing::PrivateDisplay display;
  QSurfaceFormat::setDefaultFormat(QVTKOpenGLNativeWidget::defaultFormat());
  QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  int result = 0;
  {
    QApplication app(argc, argv);
    result = RUN_ALL_TESTS();
  }
  return result;
}
