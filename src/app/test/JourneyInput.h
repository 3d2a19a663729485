#pragma once

#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace tevra_journey
{
// The pointer and the keyboard of a desktop, driven from the test process
// through the X server's test extension (XTest): the server takes these
// events as it takes a real mouse's and keyboard's, and hands them to the
// window under the pointer or with the focus. Positions are screen pixels.
class JourneyInput
{
public:
  // The connection stays the caller's.
  JourneyInput(xcb_connection_t* connection, xcb_window_t root);

  void MoveTo(int x, int y);
  // Button 1 is the left one, 3 the right one.
  void Press(int button = 1);
  void Release(int button = 1);
  void Click(int x, int y, int button = 1);
  // A stroke as a fast hand draws it: press at the first position, the
  // pointer reported at each next one (a real mouse moved fast reports
  // positions tens of pixels apart), the pause between reports, release at
  // the last.
  void Drag(const std::vector<std::array<int, 2>>& path, std::chrono::milliseconds pause, int button = 1);

  // Types printable ASCII text, with Shift where the keyboard needs it.
  void Type(const std::string& text);
  // Presses and releases a key by its X name ("Return", "Escape", "Down",
  // "Right", "Tab", "F4", a letter ...) while the modifiers ("Alt_L",
  // "Control_L", "Shift_L") are held.
  void Key(const std::string& name, const std::vector<std::string>& modifiers = {});

  // Returns once the server has taken every event sent so far.
  void Sync();

private:
  void Fake(uint8_t type, uint8_t detail, int x = 0, int y = 0);
  // The key code and whether Shift is needed for a key symbol; code 0 when
  // the keyboard has no key for it.
  std::pair<uint8_t, bool> CodeOf(uint32_t keySymbol);
  void Stroke(uint32_t keySymbol, const std::vector<uint32_t>& held);

  xcb_connection_t* mConnection;
  xcb_window_t mRoot;
  uint8_t mFirstCode = 0;
  int mSymbolsPerCode = 0;
  std::vector<uint32_t> mSymbols;
};
} // namespace tevra_journey
