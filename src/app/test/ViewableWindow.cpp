/*
 * Asks the X server for the root window's direct children and stops at the first whose name and
 * map state both fit. Each call opens and closes its own connection, so no state is kept between
 * calls. A window placed inside another one is not looked at.
 */
#include "ViewableWindow.h"

#include <cstdlib>
#include <xcb/xcb.h>

namespace tevra_testing
{
bool ViewableWindowNamed(const std::string& prefix)
{
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection) != 0)
  {
    // A failed connection is still an allocated object and has to be released.
    xcb_disconnect(connection);
    return false;
  }
  bool found = false;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr);
  if (tree != nullptr)
  {
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i)
    {
      // The length counts 32-bit units, so up to 1024 bytes of the name are fetched.
      xcb_get_property_reply_t* name = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
        nullptr);
      xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]), nullptr);
      // A window can vanish between the queries; its missing reply just skips it.
      if (name != nullptr && attributes != nullptr)
      {
        // The property value has no closing NUL, so its length is passed.
        const std::string text(static_cast<const char*>(xcb_get_property_value(name)),
                               static_cast<std::size_t>(xcb_get_property_value_length(name)));
        found = text.rfind(prefix, 0) == 0 && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      }
      std::free(name);
      std::free(attributes);
    }
    std::free(tree);
  }
  xcb_disconnect(connection);
  return found;
}
} // namespace tevra_testing
