// The fake image-expansion service as a process, for trying the expansion page by hand: serves
// FakeExpand::Service on 127.0.0.1 and prints "port <N>" on its first line. Set the information
// dictionary's "AIExpandTestHost" to http://127.0.0.1:<N> and "Account3_0TestEnvironment" of the
// base library's configuration to true. Stops when its standard input closes or on SIGTERM.
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

#include "FakeExpandService.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    FakeExpand::Service service;
    if (!service.http().isListening())
        return 1;
    service.setProcessingPolls(2);
    std::printf("port %u\n", unsigned(service.http().port()));
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    return app.exec();
}
