// Mendquill: the desktop application's entry point.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    // QtMultimedia's FFmpeg backend crashes when an audio output is set and no audio device
    // exists; the GStreamer backend plays H.264/AAC through Debian's plugins.
    qputenv("QT_MEDIA_BACKEND", "gstreamer");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mendquill"));
    QApplication::setOrganizationName(QStringLiteral("Mendquill"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Mendquill"));
    window.resize(1200, 760);
    window.show();
    return app.exec();
}
