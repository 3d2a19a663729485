#pragma once

#include <xcb/xcb.h>

namespace tevra_journey
{
// The X server's atom of the name, made when the server has none yet;
// XCB_ATOM_NONE when the server does not answer.
xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name);
} // namespace tevra_journey
