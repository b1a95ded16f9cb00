/*
 * Asks the X server whether a compositing manager owns the selection of the program's screen.
 * Other platforms, and an X session without a connection to ask, count as composited.
 */
#include "ui/kit/Compositing.h"

#include <QtGui/QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace quiven::kit {

namespace {

// The screen of the display the program is on: "host:display.screen", screen 0 by default.
int displayScreen()
{
    const char* display = std::getenv("DISPLAY");
    if (!display)
        return 0;
    const std::string name(display);
    const auto colon = name.rfind(':');
    // The search starts at the last colon, so dots in the host name are passed over: "a.b:0.1"
    // gives 1, and ":0" gives 0.
    const auto dot = name.find('.', colon == std::string::npos ? 0 : colon);
    return dot == std::string::npos ? 0 : std::atoi(name.c_str() + dot + 1);
}

}  // namespace

bool screenComposites()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return true;
    // The selection is named per screen, so screen 1 asks for "_NET_WM_CM_S1".
    const std::string selection = "_NET_WM_CM_S" + std::to_string(displayScreen());
    // The 1 asks only for an existing atom, so the query doesn't create the name. xcb allocates
    // replies with malloc, hence std::free as the deleter.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, uint16_t(selection.size()), selection.c_str()), nullptr),
        &std::free);
    // An atom nobody ever made: no manager has claimed the selection.
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr), &std::free);
    return owner && owner->owner != XCB_NONE;
}

}  // namespace quiven::kit
