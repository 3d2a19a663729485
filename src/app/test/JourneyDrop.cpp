/*
 * Plays the source side of an XDND drag against another window, over the caller's connection.
 * DropFiles announces the drag, waits for the window's status, sends the drop and serves the file
 * list through the selection, changing its stage as messages arrive. Success means that the list
 * was read after the drop; the call then ends on the window's "finished" message or about half a
 * second after the last served request. A window made by the constructor owns the selection and
 * receives the answers, so it has to live through the whole exchange.
 */
#include "JourneyDrop.h"

#include "JourneyAtom.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace tevra_journey
{
namespace
{
// The protocol version this source speaks (XDND 5).
constexpr uint32_t SourceVersion = 5;
} // namespace

std::string FileUri(const std::string& path)
{
  std::string uri = "file://";
  for (const unsigned char c : path)
  {
    const bool plain =
      (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr("/-._~", c) != nullptr;
    if (plain)
    {
      uri += static_cast<char>(c);
    }
    else
    {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri;
}

JourneyDrop::JourneyDrop(xcb_connection_t* connection, xcb_window_t root) : mConnection(connection), mRoot(root)
{
  if (mConnection == nullptr || xcb_connection_has_error(mConnection) != 0)
  {
    // The null pointer marks the object as unusable; DropFiles and the destructor test for it.
    mConnection = nullptr;
    return;
  }
  mSource = xcb_generate_id(mConnection);
  // It is not mapped, so it does not show on the screen. Messages sent to it arrive on this
  // connection because this client created it.
  xcb_create_window(mConnection, XCB_COPY_FROM_PARENT, mSource, mRoot, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_flush(mConnection);
}

JourneyDrop::~JourneyDrop()
{
  if (mConnection == nullptr)
  {
    return;
  }
  // The connection must still be open here, so the caller has to close it after this object is
  // gone.
  xcb_destroy_window(mConnection, mSource);
  xcb_flush(mConnection);
}

xcb_atom_t JourneyDrop::Atom(const char* name)
{
  return InternAtom(mConnection, name);
}

void JourneyDrop::Send(xcb_window_t target, xcb_atom_t type, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e)
{
  xcb_client_message_event_t message;
  std::memset(&message, 0, sizeof message);
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = target;
  message.type = type;
  message.data.data32[0] = a;
  message.data.data32[1] = b;
  message.data.data32[2] = c;
  message.data.data32[3] = d;
  message.data.data32[4] = e;
  xcb_send_event(mConnection, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
  // xcb buffers requests; without the flush the message could stay here while DropFiles waits for
  // the answer.
  xcb_flush(mConnection);
}

std::string JourneyDrop::DropFiles(xcb_window_t target, int x, int y, const std::vector<std::string>& files,
                                   std::chrono::seconds timeout)
{
  if (mConnection == nullptr)
  {
    return "there is no X server to drop on";
  }
  const xcb_atom_t aware = Atom("XdndAware");
  const xcb_atom_t enter = Atom("XdndEnter");
  const xcb_atom_t position = Atom("XdndPosition");
  const xcb_atom_t status = Atom("XdndStatus");
  const xcb_atom_t leave = Atom("XdndLeave");
  const xcb_atom_t drop = Atom("XdndDrop");
  const xcb_atom_t finished = Atom("XdndFinished");
  const xcb_atom_t selection = Atom("XdndSelection");
  const xcb_atom_t copy = Atom("XdndActionCopy");
  const xcb_atom_t uriList = Atom("text/uri-list");
  const xcb_atom_t targets = Atom("TARGETS");

  // A window that takes drops says so, with its protocol version.
  xcb_get_property_reply_t* awareness =
    xcb_get_property_reply(mConnection, xcb_get_property(mConnection, 0, target, aware, XCB_ATOM_ATOM, 0, 1), nullptr);
  uint32_t targetVersion = 0;
  if (awareness != nullptr && xcb_get_property_value_length(awareness) == 4)
  {
    targetVersion = *static_cast<const uint32_t*>(xcb_get_property_value(awareness));
  }
  std::free(awareness);
  if (targetVersion < 3)
  {
    return "the window takes no drops (no XdndAware of version 3 or later)";
  }
  // The lower version is used: a window with 4 gets 4, and one with 7 gets 5.
  const uint32_t version = std::min(SourceVersion, targetVersion);

  std::string list;
  for (const std::string& file : files)
  {
    list += FileUri(file) + "\r\n";
  }

  // Ownership comes first, because the window may ask for the list as soon as it knows of the
  // drag.
  xcb_set_selection_owner(mConnection, mSource, selection, XCB_CURRENT_TIME);
  // The version goes in the top byte, so 5 becomes 0x05000000; the lowest bit stays 0, as the one
  // type offered fits in the message itself.
  Send(target, enter, mSource, version << 24, uriList, XCB_ATOM_NONE, XCB_ATOM_NONE);
  // x sits in the upper 16 bits and y in the lower: 100, 200 is packed as 6553800. Both must lie
  // within 0 to 65535 for this to hold.
  Send(target, position, mSource, 0, (static_cast<uint32_t>(x) << 16) | static_cast<uint32_t>(y), XCB_CURRENT_TIME,
       copy);

  enum class Stage
  {
    WaitingForStatus,
    Dropped,
    Delivered
  };
  Stage stage = Stage::WaitingForStatus;
  auto served = std::chrono::steady_clock::now();
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end)
  {
    xcb_generic_event_t* event = xcb_poll_for_event(mConnection);
    if (event == nullptr)
    {
      if (xcb_connection_has_error(mConnection) != 0)
      {
        return "the connection to the X server broke during the drop";
      }
      if (stage == Stage::Delivered && std::chrono::steady_clock::now() - served > std::chrono::milliseconds(500))
      {
        return std::string();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    // The top bit marks events made by a send request, as the window's messages are, and would
    // spoil the comparison.
    const uint8_t kind = event->response_type & 0x7f;
    if (kind == XCB_CLIENT_MESSAGE)
    {
      const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
      if (message->type == status && stage == Stage::WaitingForStatus)
      {
        // Bit 0 is the window's consent; without it the drag ends with a leave message in place of
        // the drop.
        if ((message->data.data32[1] & 1u) == 0)
        {
          std::free(event);
          Send(target, leave, mSource, 0, 0, 0, 0);
          return "the window refused the drop of " + list;
        }
        Send(target, drop, mSource, 0, XCB_CURRENT_TIME, 0, 0);
        stage = Stage::Dropped;
      }
      else if (message->type == finished)
      {
        std::free(event);
        return stage == Stage::Delivered ? std::string() : "the window finished the drop without reading the files";
      }
    }
    else if (kind == XCB_SELECTION_REQUEST)
    {
      const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
      xcb_selection_notify_event_t answer;
      std::memset(&answer, 0, sizeof answer);
      answer.response_type = XCB_SELECTION_NOTIFY;
      answer.time = request->time;
      answer.requestor = request->requestor;
      answer.selection = request->selection;
      answer.target = request->target;
      // Older requestors may leave the property out; the target's atom then serves as the
      // property.
      answer.property = request->property == XCB_ATOM_NONE ? request->target : request->property;
      if (request->target == uriList)
      {
        xcb_change_property(mConnection, XCB_PROP_MODE_REPLACE, request->requestor, answer.property, uriList, 8,
                            static_cast<uint32_t>(list.size()), list.data());
        // A reading before the drop is answered but does not count as delivery.
        if (stage == Stage::Dropped)
        {
          stage = Stage::Delivered;
        }
      }
      else if (request->target == targets)
      {
        const xcb_atom_t offered[] = { targets, uriList };
        xcb_change_property(mConnection, XCB_PROP_MODE_REPLACE, request->requestor, answer.property, XCB_ATOM_ATOM, 32,
                            2, offered);
      }
      else
      {
        // Tells the requestor that this type is not on offer.
        answer.property = XCB_ATOM_NONE;
      }
      // Sent after the property is written, since the requestor reads it on this notice.
      xcb_send_event(mConnection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                     reinterpret_cast<const char*>(&answer));
      xcb_flush(mConnection);
      if (stage == Stage::Delivered)
      {
        // The window has the files; what it does with them (a question
        // first, perhaps) comes before its "finished", so the source stays
        // only a little longer, for a second reading of the list.
        served = std::chrono::steady_clock::now();
      }
    }
    std::free(event);
    // Checked here as well as on an empty queue, so that a steady flow of other events cannot hold
    // up the return.
    if (stage == Stage::Delivered && std::chrono::steady_clock::now() - served > std::chrono::milliseconds(500))
    {
      return std::string();
    }
  }
  if (stage == Stage::Delivered)
  {
    return std::string();
  }
  return stage == Stage::WaitingForStatus ? "the window did not answer the drag within the timeout"
                                          : "the window did not read the dropped files within the timeout";
}
} // namespace tevra_journey
