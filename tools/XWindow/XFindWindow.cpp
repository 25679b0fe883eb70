/*
 * Each call lists one window's children and tests a child before recursing into it, stopping at
 * the first match.
 */
#include "XFindWindow.h"

#include <X11/Xutil.h>

#include <cstring>

Window XFindWindowByClass(Display* d, Window parent, const char* wanted) {
    Window root, up, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(d, parent, &root, &up, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XClassHint hint{};
        XWindowAttributes attrs{};
        if (XGetClassHint(d, children[i], &hint)) {
            bool match = hint.res_class && !strcmp(hint.res_class, wanted);
            XFree(hint.res_name);
            XFree(hint.res_class);
            // Only a match costs the extra attribute request to the server.
            if (match && XGetWindowAttributes(d, children[i], &attrs) && attrs.map_state == IsViewable)
                found = children[i];
        }
        // Children with no class, another class or an unviewable match are still searched below.
        if (!found)
            found = XFindWindowByClass(d, children[i], wanted);
    }
    if (children)
        XFree(children);
    return found;
}
