/*
 * Turns moves, clicks, drags and key strokes into XTest events on a borrowed X connection. The
 * constructor reads the keyboard mapping once; Type and Key hand symbols to Stroke, which looks up
 * key codes in that copy and sends presses and releases. Pointer and key events alike go out
 * through Fake, and Sync then waits until the server has processed them. Without a usable
 * connection the pointer methods send nothing, while a key stroke throws because the mapping is
 * empty.
 */
#include "JourneyInput.h"

#include <xcb/xtest.h>

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <thread>

namespace tevra_journey
{
namespace
{
// The key symbols of the keys a journey presses by name (X11's keysymdef.h).
uint32_t SymbolNamed(const std::string& name)
{
  static const std::map<std::string, uint32_t> named = {
    { "Return", 0xff0d },    { "Escape", 0xff1b }, { "Tab", 0xff09 },  { "BackSpace", 0xff08 }, { "Delete", 0xffff },
    { "Home", 0xff50 },      { "End", 0xff57 },    { "Left", 0xff51 }, { "Up", 0xff52 },        { "Right", 0xff53 },
    { "Down", 0xff54 },      { "space", 0x20 },    { "F1", 0xffbe },   { "F4", 0xffc1 },        { "Shift_L", 0xffe1 },
    { "Control_L", 0xffe3 }, { "Alt_L", 0xffe9 },
  };
  const auto found = named.find(name);
  if (found != named.end())
  {
    return found->second;
  }
  // Letters and digits need no table entry: "a" gives 0x61. The upper bound leaves out the delete
  // character, 0x7f.
  if (name.size() == 1 && name[0] >= 0x20 && name[0] < 0x7f)
  {
    // Printable Latin-1 characters are their own key symbols.
    return static_cast<unsigned char>(name[0]);
  }
  throw std::invalid_argument("no key named '" + name + "'");
}
} // namespace

JourneyInput::JourneyInput(xcb_connection_t* connection, xcb_window_t root) : mConnection(connection), mRoot(root)
{
  if (mConnection == nullptr || xcb_connection_has_error(mConnection) != 0)
  {
    mConnection = nullptr;
    return;
  }
  const xcb_setup_t* setup = xcb_get_setup(mConnection);
  mFirstCode = setup->min_keycode;
  // X key codes run from 8 to 255, so the count is at most 248 and fits the byte.
  const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  xcb_get_keyboard_mapping_reply_t* mapping =
    xcb_get_keyboard_mapping_reply(mConnection, xcb_get_keyboard_mapping(mConnection, mFirstCode, count), nullptr);
  if (mapping != nullptr)
  {
    mSymbolsPerCode = mapping->keysyms_per_keycode;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping);
    // The symbols lie inside the reply, so they are copied before it is freed.
    mSymbols.assign(symbols, symbols + xcb_get_keyboard_mapping_keysyms_length(mapping));
    std::free(mapping);
  }
}

// Only queues the request in xcb's buffer; the callers follow with Sync, which flushes it. Motion
// names the root window so that x and y count from the screen's corner, and its detail 0 means an
// absolute position.
void JourneyInput::Fake(uint8_t type, uint8_t detail, int x, int y)
{
  if (mConnection == nullptr)
  {
    return;
  }
  xcb_test_fake_input(mConnection, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? mRoot : XCB_NONE,
                      static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
}

void JourneyInput::Sync()
{
  if (mConnection == nullptr)
  {
    return;
  }
  // A round trip: the server has handled every request before it answers.
  std::free(xcb_get_input_focus_reply(mConnection, xcb_get_input_focus(mConnection), nullptr));
}

void JourneyInput::MoveTo(int x, int y)
{
  Fake(XCB_MOTION_NOTIFY, 0, x, y);
  Sync();
}

void JourneyInput::Press(int button)
{
  Fake(XCB_BUTTON_PRESS, static_cast<uint8_t>(button));
  Sync();
}

void JourneyInput::Release(int button)
{
  Fake(XCB_BUTTON_RELEASE, static_cast<uint8_t>(button));
  Sync();
}

void JourneyInput::Click(int x, int y, int button)
{
  MoveTo(x, y);
  // A pointer comes to rest before a click: the widget under it gets the
  // move (hover, enter) before the press.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Press(button);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  Release(button);
}

// The pause also comes before the release: 5 positions at 10 ms take 50 + 4 * 10 + 10 = 100 ms. A
// single position becomes a press and release on the spot.
void JourneyInput::Drag(const std::vector<std::array<int, 2>>& path, std::chrono::milliseconds pause, int button)
{
  if (path.empty())
  {
    return;
  }
  MoveTo(path.front()[0], path.front()[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Press(button);
  for (std::size_t i = 1; i < path.size(); ++i)
  {
    std::this_thread::sleep_for(pause);
    MoveTo(path[i][0], path[i][1]);
  }
  std::this_thread::sleep_for(pause);
  Release(button);
}

std::pair<uint8_t, bool> JourneyInput::CodeOf(uint32_t keySymbol)
{
  if (mSymbolsPerCode <= 0)
  {
    return { 0, false };
  }
  const std::size_t codes = mSymbols.size() / static_cast<std::size_t>(mSymbolsPerCode);
  // Column 0 holds a key's plain symbol, column 1 the one with Shift. All keys are searched in
  // column 0 first, so Shift is used only when no key gives the symbol without it. With first code
  // 8 and 7 symbols per code, entry 211 is 30 * 7 + 1: code 38 with Shift.
  for (int column = 0; column < std::min(2, mSymbolsPerCode); ++column)
  {
    for (std::size_t code = 0; code < codes; ++code)
    {
      if (mSymbols[code * static_cast<std::size_t>(mSymbolsPerCode) + static_cast<std::size_t>(column)] == keySymbol)
      {
        return { static_cast<uint8_t>(mFirstCode + code), column == 1 };
      }
    }
  }
  return { 0, false };
}

void JourneyInput::Stroke(uint32_t keySymbol, const std::vector<uint32_t>& held)
{
  // Looked up before anything is pressed, so that a missing key throws without leaving a modifier
  // down.
  const auto [code, shifted] = CodeOf(keySymbol);
  if (code == 0)
  {
    throw std::invalid_argument("the keyboard has no key for the symbol " + std::to_string(keySymbol));
  }
  std::vector<uint8_t> modifiers;
  for (const uint32_t symbol : held)
  {
    modifiers.push_back(CodeOf(symbol).first);
  }
  if (shifted)
  {
    modifiers.push_back(CodeOf(SymbolNamed("Shift_L")).first);
  }
  for (const uint8_t modifier : modifiers)
  {
    Fake(XCB_KEY_PRESS, modifier);
  }
  Fake(XCB_KEY_PRESS, code);
  Fake(XCB_KEY_RELEASE, code);
  // Modifiers come up in reverse order, after the key, so the key's press and release both happen
  // while they are held.
  for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier)
  {
    Fake(XCB_KEY_RELEASE, *modifier);
  }
  Sync();
  // The program reads keys as a person types them, not all in one go: a
  // completion popup that opens after a key takes the next one.
  std::this_thread::sleep_for(std::chrono::milliseconds(15));
}

void JourneyInput::Type(const std::string& text)
{
  // Each byte is used as a key symbol directly, bypassing the name table, so a newline does not
  // become Return.
  for (const char c : text)
  {
    Stroke(static_cast<unsigned char>(c), {});
  }
}

void JourneyInput::Key(const std::string& name, const std::vector<std::string>& modifiers)
{
  // The names are resolved before Stroke sends anything; an unknown one throws with no key
  // pressed.
  std::vector<uint32_t> held;
  for (const std::string& modifier : modifiers)
  {
    held.push_back(SymbolNamed(modifier));
  }
  Stroke(SymbolNamed(name), held);
}
} // namespace tevra_journey
