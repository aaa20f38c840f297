#pragma once
// The S3-compatible server s3rver (installed by ./setup into third_party_bin/s3rver, or where
// MQ_S3RVER_DIR points), run with node on 127.0.0.1 at a free port with a fresh data folder and
// one bucket. It checks the access key "S3RVER", "x-amz-content-sha256" and the date, but no
// signature or session token. Stopped by its own process id when the object goes.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

#include <memory>

#include "TestPaths.h"
#include "TestSupport.h"

namespace TestSupport {

class S3rverProcess {
public:
    static QString installDirectory()
    {
        const QString overridden = qEnvironmentVariable("MQ_S3RVER_DIR");
        return overridden.isEmpty() ? QString::fromUtf8(mqSourceRoot()) + QStringLiteral("/third_party_bin/s3rver") : overridden;
    }
    static QString script() { return installDirectory() + QStringLiteral("/node_modules/s3rver/bin/s3rver.js"); }
    static bool isInstalled() { return QFile::exists(script()); }

    explicit S3rverProcess(const QString& bucket = QStringLiteral("test-bucket")) : m_bucket(bucket) { start(); }
    ~S3rverProcess() { stop(); }
    S3rverProcess(const S3rverProcess&) = delete;
    S3rverProcess& operator=(const S3rverProcess&) = delete;

    bool isRunning() const { return m_port > 0 && m_process.state() == QProcess::Running; }
    quint16 port() const { return m_port; }
    QString endpoint() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    const QString& bucket() const { return m_bucket; }
    QString dataDirectory() const { return m_data.path(); }

    // The stored object's bytes and metadata file, as s3rver keeps them on disk.
    QByteArray objectBytes(const QString& key) const { return readAll(objectBase(key) + QStringLiteral("._S3rver_object")); }
    QByteArray objectMetadata(const QString& key) const { return readAll(objectBase(key) + QStringLiteral("._S3rver_metadata.json")); }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QString objectBase(const QString& key) const { return m_data.path() + QLatin1Char('/') + m_bucket + QLatin1Char('/') + key; }
    static QByteArray readAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void start()
    {
        if (!isInstalled())
            return;
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("node"), {script(), QStringLiteral("--address"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                                 QStringLiteral("0"), QStringLiteral("--directory"), m_data.path(),
                                                 QStringLiteral("--configure-bucket"), m_bucket, QStringLiteral("--silent")});
        if (!m_process.waitForStarted(10000))
            return;
        static const QRegularExpression listening(QStringLiteral("S3rver listening on 127\\.0\\.0\\.1:(\\d+)"));
        QByteArray output;
        waitUntil([&] {
            m_process.waitForReadyRead(50);
            output += m_process.readAll();
            const auto match = listening.match(QString::fromUtf8(output));
            if (match.hasMatch())
                m_port = quint16(match.captured(1).toUInt());
            return m_port > 0 || m_process.state() != QProcess::Running;
        }, 20000);
    }

    QString m_bucket;
    QTemporaryDir m_data;
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace TestSupport
