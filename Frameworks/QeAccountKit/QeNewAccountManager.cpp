/*
 * Hands out one shared QeNewAccountManager, created on the first call.
 */
#include "QeNewAccountManager.h"

QeNewAccountManager& QeNewAccountManager::shared()
{
    static QeNewAccountManager manager;
    return manager;
}
