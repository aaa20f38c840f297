#pragma once
// Stand-in for the maker's account centre: starts signed out; see StandInAccountManager.
#include <AccountStandIn/StandInAccountManager.h>

class QeNewAccountManager : public StandInAccountManager
{
public:
    static QeNewAccountManager& shared();

private:
    QeNewAccountManager() = default;
};
