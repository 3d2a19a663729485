#pragma once

#include <vtkGenericOpenGLRenderWindow.h>

// The render window of a slice view (drawn into the view's Qt OpenGL widget):
// VTK's generic window whose display framebuffer, the resolved picture Qt
// copies to the screen, holds colour only.
//
// VTK renders into a multisampled framebuffer and, at the end of each frame,
// resolves its colour into the display framebuffer and copies its depth
// there too. Nothing reads that copy: the depth VTK reads back (pickers,
// GetZbufferData) comes from the multisampled framebuffer itself, and Qt
// takes only the colour. With software OpenGL the copy costs a multisample
// depth resolve on every frame and, for each view's own OpenGL context, a
// compiled blit program before the first frame reaches the screen. Without a
// depth buffer to copy into, OpenGL leaves the depth out of the blit (a
// buffer missing on either side is ignored), so every pixel stays the same.
class SliceViewRenderWindow : public vtkGenericOpenGLRenderWindow
{
public:
  static SliceViewRenderWindow* New();
  vtkTypeMacro(SliceViewRenderWindow, vtkGenericOpenGLRenderWindow);

  void Frame() override;
  void ReleaseGraphicsResources(vtkWindow* window) override;

  // Whether the display framebuffer as it is now has a depth buffer (false
  // before the first frame made it, and after it was dropped).
  bool DisplayFramebufferHasDepth();

protected:
  SliceViewRenderWindow() = default;
  ~SliceViewRenderWindow() override = default;

private:
  SliceViewRenderWindow(const SliceViewRenderWindow&) = delete;
  void operator=(const SliceViewRenderWindow&) = delete;

  // The display framebuffer (OpenGL name) whose depth buffer was dropped; 0
  // when none is, as after the window's graphics resources were released
  // (the next frame's framebuffers are made anew, with depth).
  unsigned int mDepthlessDisplayFramebuffer = 0;
};
