// The fake cloud enhancement service as a process, for trying the cloud pages by hand and for
// tests that start the application: serves FakeCloud::Service on 127.0.0.1 and prints
// "port <N>" on its first line. Point "CloudEnhanceHost" of the configuration file at
// http://127.0.0.1:<N>. Stops when its standard input closes or on SIGTERM.
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

#include "FakeCloudService.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    FakeCloud::Service service;
    if (!service.http().isListening())
        return 1;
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
