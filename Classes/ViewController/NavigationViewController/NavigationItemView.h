#pragma once
// Process-wide navigation state: the file kind of the tool in use, the sidebar page last chosen
// and where the account window was last opened from. Written on the main thread; the repair
// engine also reads currentFunction on its queue, hence atomics.
#include <QtGlobal>

class NavigationItemView
{
public:
    static quint64 currentFunction();
    static void setCurrentFunction(quint64 value);
    static quint64 currentNavigationType();
    static void setCurrentNavigationType(quint64 value);
    static quint64 actionNameType();
    static void setActionNameType(quint64 value);
};
