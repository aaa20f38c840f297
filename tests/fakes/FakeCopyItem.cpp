// Runs one FileManager::copyItem under conditions a test process cannot put itself in, and exits
// with its result (0 or the errno):
//   FakeCopyItem [--uid N] [--fsize BYTES] [--named-partials] [--pause-in-copy] <source> <destination>
// --uid drops to that user and group first (the tests run as root, who may write anywhere);
// --fsize caps the size of any file written, as a full disk would, with SIGXFSZ ignored so that
// the write fails with EFBIG instead of killing the process. The last two: see CopyPause.h.
#include <QByteArray>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include "CopyPause.h"
#include "FileManager.h"

int main(int argc, char** argv)
{
    int i = 1;
    for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        if (CopyPause::apply(argv[i])) {
            --i;
            continue;
        }
        const long long value = std::atoll(argv[i + 1]);
        if (std::strcmp(argv[i], "--uid") == 0) {
            const auto id = static_cast<uid_t>(value);
            if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) {
                std::perror("FakeCopyItem: dropping privileges");
                return 125;
            }
        } else if (std::strcmp(argv[i], "--fsize") == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                std::perror("FakeCopyItem: file size limit");
                return 125;
            }
        } else {
            std::fprintf(stderr, "FakeCopyItem: unknown option %s\n", argv[i]);
            return 125;
        }
    }
    if (argc - i != 2) {
        std::fprintf(stderr, "usage: FakeCopyItem [--uid N] [--fsize BYTES] [--named-partials] [--pause-in-copy] <source> <destination>\n");
        return 125;
    }
    return FileManager::copyItem(QString::fromLocal8Bit(argv[i]), QString::fromLocal8Bit(argv[i + 1]));
}
