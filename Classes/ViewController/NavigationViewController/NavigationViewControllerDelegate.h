#pragma once
// Told by the sidebar which page the user chose (0 repair home, 1 AI enhancer, 2 repair history).
#include <QtGlobal>

class NavigationViewControllerDelegate
{
public:
    virtual ~NavigationViewControllerDelegate() = default;
    virtual void navigationItemSelected(quint64 type) = 0;
};
