// Writes one service output as the repair services do (SafeOutput: a partial in the service
// temporary folder, committed to its final name) and exits with 0 when it is committed, 17 when
// the name was taken, 1 otherwise:
//   FakeStagedOutput [--named-partials] [--pause-in-copy] [--replacing-own] <source> <temporaryFolder> <finalPath>
// The output's bytes are the source's. With the final name on another file system than the
// temporary folder, the commit copies the file into the final folder first. --replacing-own
// commits with commitReplacingOwn(); the other options: CopyPause.h.
#include "CopyPause.h"
#include "SafeOutput.h"

#include <QFile>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    int i = 1;
    bool replacingOwn = false;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (std::strcmp(argv[i], "--replacing-own") == 0) {
            replacingOwn = true;
        } else if (!CopyPause::apply(argv[i])) {
            std::fprintf(stderr, "FakeStagedOutput: unknown option %s\n", argv[i]);
            return 125;
        }
    }
    if (argc - i != 3) {
        std::fprintf(stderr, "usage: FakeStagedOutput [--named-partials] [--pause-in-copy] [--replacing-own] <source> <temporaryFolder> <finalPath>\n");
        return 125;
    }
    QFile source(QString::fromLocal8Bit(argv[i]));
    SafeOutput output(QString::fromLocal8Bit(argv[i + 1]));
    QFile partial(output.partialPath());
    if (!source.open(QIODevice::ReadOnly) || !output.isOpen() || !partial.open(QIODevice::WriteOnly)
        || partial.write(source.readAll()) != source.size() || !partial.flush())
        return 1;
    partial.close();
    const QString finalPath = QString::fromLocal8Bit(argv[i + 2]);
    switch (replacingOwn ? output.commitReplacingOwn(finalPath) : output.commit(finalPath)) {
    case SafeOutput::Commit::Done:
        return 0;
    case SafeOutput::Commit::Exists:
        return 17;
    case SafeOutput::Commit::Failed:
        break;
    }
    return 1;
}
