#include "CheckOpenGLVersion.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>
#include <QThread>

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
// lifetime of the object; Current() is false when none could be made. The
// application's shared context (made with the default format when the
// application object was, for the views and the web engine to share) is used
// when there is one on this thread: its strings are those of a new context of
// that format, and no second context is made and torn down for them.
class TemporaryContext
{
public:
  TemporaryContext()
  {
    QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    if (shared != nullptr && shared->isValid() && shared->thread() == QThread::currentThread() &&
        QOpenGLContext::currentContext() == nullptr)
    {
      m_surface.setFormat(shared->format());
      m_surface.create();
      if (m_surface.isValid() && shared->makeCurrent(&m_surface))
      {
        m_current = shared;
        return;
      }
    }
    const QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    if (!m_surface.isValid())
    {
      m_surface.setFormat(format);
      m_surface.create();
    }
    m_ownContext.setFormat(format);
    if (m_surface.isValid() && m_ownContext.create() && m_ownContext.makeCurrent(&m_surface))
    {
      m_current = &m_ownContext;
    }
  }
  ~TemporaryContext()
  {
    if (m_current != nullptr)
    {
      m_current->doneCurrent();
    }
    m_surface.destroy();
  }
  TemporaryContext(const TemporaryContext&) = delete;
  TemporaryContext& operator=(const TemporaryContext&) = delete;

  bool Current() const { return m_current != nullptr; }
  QOpenGLFunctions* Functions() { return m_current->functions(); }

  std::string String(GLenum name)
  {
    const GLubyte* text = Functions()->glGetString(name);
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : std::string(notAvailable);
  }

private:
  QOffscreenSurface m_surface;
  QOpenGLContext m_ownContext;
  QOpenGLContext* m_current = nullptr;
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
