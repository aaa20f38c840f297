#pragma once
// For the copy programs the tests kill: with --pause-in-copy, the copy stops for good once its
// first bytes are written into the destination's folder, after printing "copying" on standard
// output, so that a test can kill the process at a known point of the copy without timing it.
// --named-partials makes the partial files named, as on a file system without O_TMPFILE.
#include "FileManager.h"
#include "PartialFile.h"

#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace CopyPause {

// Applies the option at argv[i] when it is one of the two above; false otherwise.
inline bool apply(const char* option)
{
    if (std::strcmp(option, "--named-partials") == 0) {
        PartialFile::setUnnamedAllowedForTesting(false);
        return true;
    }
    if (std::strcmp(option, "--pause-in-copy") == 0) {
        FileManager::setWriteSeamForTesting([](const QString&, qint64 offset) {
            if (offset > 0) {
                std::fputs("copying\n", stdout);
                std::fflush(stdout);
                for (;;)
                    ::pause();
            }
            return 0;
        });
        return true;
    }
    return false;
}

} // namespace CopyPause
