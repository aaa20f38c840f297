#pragma once
// An X server of the test's own, for a case that runs a program (usually this test executable
// again, on an inner case) on a real display. The shell scripts' counterpart is
// tests/support/with-xvfb; both start the server the same way:
// - Xvfb picks a free display itself and tells its number on a pipe once it accepts clients
//   (-displayfd). Choosing a free number first and starting a server on it afterwards races with
//   any X server starting at the same moment; nothing here guesses a number or waits for a time.
// - Only clients holding this server's cookie may connect (a private XAUTHORITY file).
// - The server never resets when its last client leaves (-noreset). A reset drops every client
//   that has connected but not finished setting up: an application starting while a short
//   client (a poller, xdotool) ends would be refused ("could not connect to display").
// The server stops with the object.

#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

namespace TestSupport {

// Whether an X server of the test's own can be started.
inline bool xvfbAvailable()
{
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty();
}

class XvfbDisplay {
public:
    // screen as Xvfb's -screen takes it: "1280x800x24".
    explicit XvfbDisplay(const QString& screen = QStringLiteral("1280x800x24"))
    {
        if (!m_folder.isValid()) {
            m_failure = QStringLiteral("no private folder for the X server's cookie");
            return;
        }
        if (!xvfbAvailable()) {
            m_failure = QStringLiteral("Xvfb is not installed");
            return;
        }
        if (!writeAuthority()) {
            m_failure = QStringLiteral("cannot write the cookie file ") + authority();
            return;
        }
        // Xvfb writes the number to its standard output, here the pipe QProcess reads; its own
        // messages go to a log file, so they can never fill a pipe nobody reads.
        m_server.setStandardErrorFile(m_folder.filePath(QStringLiteral("xvfb.log")));
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                        QStringLiteral("-noreset"), QStringLiteral("-auth"), authority(), QStringLiteral("-screen"),
                        QStringLiteral("0"), screen});
        if (!m_server.waitForStarted()) {
            m_failure = QStringLiteral("Xvfb did not start: ") + m_server.errorString();
            return;
        }
        QByteArray out;
        // A safety net against a server that never answers, not a measurement.
        while (!out.contains('\n') && m_server.state() == QProcess::Running && m_server.waitForReadyRead(60000))
            out += m_server.readAllStandardOutput();
        out += m_server.readAllStandardOutput();
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        if (ok && out.contains('\n')) {
            m_display = QStringLiteral(":%1").arg(number);
            return;
        }
        QFile log(m_folder.filePath(QStringLiteral("xvfb.log")));
        m_failure = QStringLiteral("the X server did not start");
        if (log.open(QIODevice::ReadOnly))
            m_failure += QStringLiteral(":\n") + QString::fromLocal8Bit(log.readAll());
    }

    ~XvfbDisplay()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            // A safety net against a server that does not end, not a measurement.
            if (!m_server.waitForFinished(30000))
                m_server.kill();
            m_server.waitForFinished();
        }
    }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // ":N", or empty when the server did not start (failure() says why).
    QString display() const { return m_display; }
    QString failure() const { return m_failure; }
    std::string why() const { return m_failure.toStdString(); }
    // The cookie file clients of this server need (XAUTHORITY).
    QString authority() const { return m_folder.filePath(QStringLiteral("Xauthority")); }

    // base with DISPLAY and XAUTHORITY of this server and Qt's X11 platform chosen.
    QProcessEnvironment environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const
    {
        base.insert(QStringLiteral("DISPLAY"), m_display);
        base.insert(QStringLiteral("XAUTHORITY"), authority());
        base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        base.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return base;
    }

    // program (this test executable) on the display with the given test filter and extra
    // environment; returns its exit code (-1 when it crashed or hung) and its output.
    int runHere(const QString& program, const QString& filter, const QProcessEnvironment& extra, QByteArray* log) const
    {
        QProcess run;
        QProcessEnvironment env = environment();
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
    // One MIT-MAGIC-COOKIE-1 entry for any host and any display number (the number is not known
    // before the start), in the file format the X libraries read: each field a 16-bit big-endian
    // length and its bytes, after a 16-bit family (0xffff: any).
    bool writeAuthority() const
    {
        QByteArray cookie(16, '\0');
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(cookie.data()), cookie.size() / 4);
        QByteArray entry;
        QDataStream out(&entry, QIODevice::WriteOnly);
        out.setByteOrder(QDataStream::BigEndian);
        out << quint16(0xffff);
        for (const QByteArray& field : {QByteArray(), QByteArray(), QByteArray("MIT-MAGIC-COOKIE-1"), cookie}) {
            out << quint16(field.size());
            out.writeRawData(field.constData(), int(field.size()));
        }
        QFile file(authority());
        return file.open(QIODevice::WriteOnly) && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
            && file.write(entry) == entry.size();
    }

    QTemporaryDir m_folder;
    QProcess m_server;
    QString m_display;
    QString m_failure;
};

} // namespace TestSupport
