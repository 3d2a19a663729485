#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <string>
#include <vector>

namespace tevra_journey
{
// Drops files on a window the way a file manager does: this test process
// becomes the source of an XDND drag (the drag-and-drop protocol of X),
// tells the window the drag enters and where it is, drops, hands the file
// list over the XdndSelection when the window asks for it, and waits for
// the window to say it has finished.
class JourneyDrop
{
public:
  // The connection stays the caller's; the source window is made here.
  JourneyDrop(xcb_connection_t* connection, xcb_window_t root);
  ~JourneyDrop();
  JourneyDrop(const JourneyDrop&) = delete;
  JourneyDrop& operator=(const JourneyDrop&) = delete;

  // Drops the files (absolute paths) on the top-level window target at the
  // screen point. Empty when the window took the drop; else what went wrong
  // (the window takes no drops, refused this one, or did not answer within
  // the timeout).
  std::string DropFiles(xcb_window_t target, int x, int y, const std::vector<std::string>& files,
                        std::chrono::seconds timeout);

private:
  xcb_atom_t Atom(const char* name);
  void Send(xcb_window_t target, xcb_atom_t type, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);

  xcb_connection_t* mConnection;
  xcb_window_t mRoot;
  xcb_window_t mSource = 0;
};

// "file://" URI of an absolute path, with the characters a URI may not hold
// as they are written percent-encoded (spaces and the like).
std::string FileUri(const std::string& path);
} // namespace tevra_journey
