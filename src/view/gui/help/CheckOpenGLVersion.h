#pragma once

#include <string>

// Tells whether an OpenGL context of version 3.2 or later can be created with
// the application's default surface format. Start-up runs it once per machine
// (before any view exists) and shows the recorded texts when it fails. Needs a
// QGuiApplication.
class CheckOpenGLVersion
{
public:
  // The three strings of a context, as the driver gives them.
  struct Strings
  {
    std::string version;
    std::string renderer;
    std::string vendor;
  };

  CheckOpenGLVersion() = default;

  // Makes an off-screen context of the default format current (the
  // application's shared context when there is one, else a temporary one),
  // records its strings and version numbers, and answers whether the version
  // is at least 3.2. A context that cannot be created, or cannot tell its
  // version numbers (before 3.0), fails.
  bool hasVersion_3_2();

  // The verdict on a version: 3.2 and later pass.
  static bool IsAtLeast_3_2(int major, int minor);

  // The three strings of such an off-screen context ("not available" each
  // when no context can be made current).
  static Strings QueryStrings();

  // GL_VERSION, GL_RENDERER, GL_VENDOR as recorded by hasVersion_3_2.
  std::string version;
  std::string renderer;
  std::string vendor;
  // GL_MAJOR_VERSION and GL_MINOR_VERSION; left at 1 and 0 by a context that
  // cannot answer these queries, so that it fails.
  int majorVersion = 1;
  int minorVersion = 0;
};
