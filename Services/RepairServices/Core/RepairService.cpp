#include "RepairService.h"

#include "XPCListener.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int runRepairService(int argc, char* argv[], const char* serviceName)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromUtf8(serviceName));

    XPCListener listener;
    const int rc = listener.run();
    // A closed connection ends the service at once, whatever work is still under way: no
    // service outlives the application that started it.
    std::fflush(nullptr);
    ::_exit(rc);
}
