#include "CheckOpenGLVersion.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>

#ifndef GL_MAJOR_VERSION
#define GL_MAJOR_VERSION 0x821B
#endif
#ifndef GL_MINOR_VERSION
#define GL_MINOR_VERSION 0x821C
#endif

namespace
{
const char* const notAvailable = "not available";

// A current off-screen context with the default surface format for the
// lifetime of the object; Current() is false when none could be made.
class TemporaryContext
{
public:
  TemporaryContext()
  {
    const QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    m_surface.setFormat(format);
    m_surface.create();
    m_context.setFormat(format);
    m_current = m_surface.isValid() && m_context.create() && m_context.makeCurrent(&m_surface);
  }
  ~TemporaryContext()
  {
    if (m_current)
    {
      m_context.doneCurrent();
    }
    m_surface.destroy();
  }
  TemporaryContext(const TemporaryContext&) = delete;
  TemporaryContext& operator=(const TemporaryContext&) = delete;

  bool Current() const { return m_current; }
  QOpenGLFunctions* Functions() { return m_context.functions(); }

  std::string String(GLenum name)
  {
    const GLubyte* text = Functions()->glGetString(name);
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : std::string(notAvailable);
  }

private:
  QOffscreenSurface m_surface;
  QOpenGLContext m_context;
  bool m_current = false;
};
} // namespace

bool CheckOpenGLVersion::hasVersion_3_2()
{
  TemporaryContext context;
  if (!context.Current())
  {
    version = renderer = vendor = notAvailable;
    return false;
  }
  version = context.String(GL_VERSION);
  renderer = context.String(GL_RENDERER);
  vendor = context.String(GL_VENDOR);
  QOpenGLFunctions* gl = context.Functions();
  // Contexts before 3.0 reject these queries and leave the values as they were.
  gl->glGetIntegerv(GL_MAJOR_VERSION, &majorVersion);
  gl->glGetIntegerv(GL_MINOR_VERSION, &minorVersion);
  while (gl->glGetError() != GL_NO_ERROR)
  {
  }
  return IsAtLeast_3_2(majorVersion, minorVersion);
}

bool CheckOpenGLVersion::IsAtLeast_3_2(int major, int minor)
{
  return major > 3 || (major == 3 && minor >= 2);
}

CheckOpenGLVersion::Strings CheckOpenGLVersion::QueryStrings()
{
  Strings strings{ notAvailable, notAvailable, notAvailable };
  TemporaryContext context;
  if (context.Current())
  {
    strings.version = context.String(GL_VERSION);
    strings.renderer = context.String(GL_RENDERER);
    strings.vendor = context.String(GL_VENDOR);
  }
  return strings;
}
