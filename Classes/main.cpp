// Mendquill: the desktop application's entry point.
#include <QApplication>
#include <QTimer>

#include "AppDelegate.h"
#include "Utilities/OpaqueWindows.h"
#include "Utilities/QeLogSetup.h"
#include "MainWindowControler.h"
#include "WindowController/TitleBarlessWindow.h"

int main(int argc, char* argv[])
{
    // Before anything can redirect standard error: the console logger keeps writing to the
    // terminal, not into "AppOutPut.log".
    QeLog::preserveConsole();

    // QtMultimedia's FFmpeg backend crashes when an audio output is set and no audio device
    // exists; the GStreamer backend plays H.264/AAC through Debian's plugins.
    qputenv("QT_MEDIA_BACKEND", "gstreamer");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mendquill"));
    QApplication::setOrganizationName(QStringLiteral("Mendquill"));
    OpaqueWindows::install();

    AppDelegate delegate;
    delegate.applicationWillFinishLaunching();

    MainWindowControler mainWindowController(AppDelegate::sharedServices());
    delegate.installMenu(*mainWindowController.window());
    mainWindowController.window()->show();

    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);
    // The first turn of the event loop, once the window is shown.
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);

    const int code = app.exec();
    delegate.finishProcess(code);
}
