/*
 * Hands out one shared KestmodAccountManager, created on the first call.
 */
#include "KestmodAccountManager.h"

KestmodAccountManager& KestmodAccountManager::shared()
{
    static KestmodAccountManager manager;
    return manager;
}
