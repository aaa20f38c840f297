#pragma once
// Stand-in for the maker's older account module: starts signed out; see StandInAccountManager.
#include <AccountStandIn/StandInAccountManager.h>

class KestmodAccountManager : public StandInAccountManager
{
public:
    static KestmodAccountManager& shared();

private:
    KestmodAccountManager() = default;
};
