#pragma once
// An X server of the test's own: Xvfb picks a free display and tells its number on a pipe
// (-displayfd), so tests running side by side never share or guess a display. The server stops
// with the object.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace TestSupport {

class XvfbDisplay {
public:
    explicit XvfbDisplay(const QString& screen = QStringLiteral("1280x800x24"))
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            return;
        // Xvfb writes the number to its standard output, here the pipe QProcess reads.
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                QStringLiteral("0"), screen, QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp")});
        if (!m_server.waitForStarted())
            return;
        QByteArray out;
        // A safety net against a server that never answers, not a measurement.
        while (!out.contains('\n') && m_server.state() == QProcess::Running && m_server.waitForReadyRead(60000))
            out += m_server.readAllStandardOutput();
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        if (ok)
            m_display = QStringLiteral(":%1").arg(number);
    }
    ~XvfbDisplay()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(30000))
                m_server.kill();
            m_server.waitForFinished();
        }
    }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // ":N", or empty when Xvfb is missing or did not start.
    QString display() const { return m_display; }

    // This test executable again on the display, with QT_QPA_PLATFORM=xcb and the given filter
    // and extra environment; returns its exit code and output.
    int runHere(const QString& program, const QString& filter, const QProcessEnvironment& extra, QByteArray* log) const
    {
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        for (const QString& key : extra.keys())
            env.insert(key, extra.value(key));
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(program, {QStringLiteral("--gtest_filter=") + filter});
        // A safety net against a hang, not a measurement.
        const bool finished = run.waitForStarted() && run.waitForFinished(240000);
        if (log)
            *log = run.readAll();
        if (!finished) {
            run.kill();
            run.waitForFinished();
            return -1;
        }
        return run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
    }

private:
    QProcess m_server;
    QString m_display;
};

} // namespace TestSupport
