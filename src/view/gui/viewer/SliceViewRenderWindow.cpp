#include "SliceViewRenderWindow.h"

#include <vtkObjectFactory.h>
#include <vtkOpenGLFramebufferObject.h>
#include <vtkOpenGLState.h>
#include <vtk_glew.h>

#include <atomic>

namespace
{
// The driver's glBlitFramebuffer, as GLEW resolved it (set before GLEW's
// entry points to the function below).
std::atomic<PFNGLBLITFRAMEBUFFERPROC> driverBlitFramebuffer{ nullptr };

// glBlitFramebuffer with a colour blit that does not scale made with the
// nearest filter. Sampled at the centres of the source pixels, as an
// unscaled blit samples, the linear filter gives every source pixel as it
// is, so both filters give the same picture; but software OpenGL (llvmpipe)
// copies a nearest blit directly and draws a linear one with a sampling
// program it compiles for each OpenGL context. Qt's copy of each view's
// picture to the screen asks for the linear filter at the same size.
void GLAPIENTRY BlitFramebufferUnscaledAsCopy(GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0,
                                              GLint dstY0, GLint dstX1, GLint dstY1, GLbitfield mask, GLenum filter)
{
  if (filter == GL_LINEAR && mask == GL_COLOR_BUFFER_BIT && srcX1 - srcX0 == dstX1 - dstX0 &&
      srcY1 - srcY0 == dstY1 - dstY0)
  {
    filter = GL_NEAREST;
  }
  driverBlitFramebuffer.load(std::memory_order_acquire)(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask,
                                                        filter);
}

// VTK calls OpenGL through GLEW's table, which GLEW fills again whenever a
// window's context is set up; the blit above takes its entry once that is
// done (GLX gives the same entry in every context).
void CopyUnscaledBlits()
{
  if (glBlitFramebuffer != nullptr && glBlitFramebuffer != &BlitFramebufferUnscaledAsCopy)
  {
    driverBlitFramebuffer.store(glBlitFramebuffer, std::memory_order_release);
    glBlitFramebuffer = &BlitFramebufferUnscaledAsCopy;
  }
}
} // namespace

vtkStandardNewMacro(SliceViewRenderWindow);

void SliceViewRenderWindow::Frame()
{
  // Start() has made (or resized) the framebuffers for this frame; a display
  // framebuffer made since the last drop still has its depth buffer.
  vtkOpenGLFramebufferObject* display = DisplayFramebuffer;
  if (display && display->GetFBOIndex() != 0 && display->GetFBOIndex() != mDepthlessDisplayFramebuffer)
  {
    display->RemoveDepthAttachment();
    mDepthlessDisplayFramebuffer = display->GetFBOIndex();
  }
  CopyUnscaledBlits();
  Superclass::Frame();
}

void SliceViewRenderWindow::ReleaseGraphicsResources(vtkWindow* window)
{
  mDepthlessDisplayFramebuffer = 0;
  Superclass::ReleaseGraphicsResources(window);
}

bool SliceViewRenderWindow::DisplayFramebufferHasDepth()
{
  vtkOpenGLFramebufferObject* display = DisplayFramebuffer;
  if (!display || display->GetFBOIndex() == 0 || !IsCurrent())
  {
    return false;
  }
  vtkOpenGLState* state = GetState();
  state->PushReadFramebufferBinding();
  display->Bind(GL_READ_FRAMEBUFFER);
  GLint type = GL_NONE;
  glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                        &type);
  state->PopReadFramebufferBinding();
  return type != GL_NONE;
}
