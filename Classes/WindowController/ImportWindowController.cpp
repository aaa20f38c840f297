#include "WindowController/ImportWindowController.h"

#include <atomic>

namespace {
// Imports run on pool threads while the sheet reads the count on the main thread.
std::atomic<qint32> s_oversizeFileCount{0};
} // namespace

void ImportWindowController::setOversizeFileCount(qint32 count)
{
    s_oversizeFileCount += count;
}

qint32 ImportWindowController::oversizeFileCount()
{
    return s_oversizeFileCount;
}
