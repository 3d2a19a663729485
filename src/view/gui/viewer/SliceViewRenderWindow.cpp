#include "SliceViewRenderWindow.h"

#include <vtkObjectFactory.h>
#include <vtkOpenGLFramebufferObject.h>
#include <vtkOpenGLState.h>
#include <vtk_glew.h>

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
  glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                        GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
  state->PopReadFramebufferBinding();
  return type != GL_NONE;
}
