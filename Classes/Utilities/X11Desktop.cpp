/*
 * Answers questions about the X server over Qt's own connection, waiting for each reply;
 * hasCompositor() builds on connection() and takes a missing connection as composited.
 */
#include "Utilities/X11Desktop.h"

#include <xcb/xcb.h>

#include <QGuiApplication>

#include <cstdlib>

namespace X11Desktop {

xcb_connection_t* connection()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return nullptr;
    if (auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>())
        return x11->connection();
    return nullptr;
}

bool hasCompositor()
{
    xcb_connection_t* c = connection();
    if (!c)
        return true;
    static const char name[] = "_NET_WM_CM_S0";
    // The 1 asks for an existing atom only, so the query creates nothing on the server. The length
    // sent is 13: sizeof gives 14 with the closing zero byte.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
    if (!atom)
        return false;
    // Asked each time: a compositor may start or stop while we run.
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;  // never interned: nobody ever owned it
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    std::free(owner);
    return owned;
}

} // namespace X11Desktop
