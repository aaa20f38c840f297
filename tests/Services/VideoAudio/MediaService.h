#pragma once
// A video or audio service process driven over its wire format, and the media makers and value
// printers its tests use.
#include "MediaFixtures.h"
#include "QtPrinters.h"
#include "XPCWire.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <sys/types.h>

namespace MediaFixtures {

// One service process started as the application starts it: its end of a socket pair on fd 3.
class Service
{
public:
    explicit Service(const QString& name);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // The reply values of one request, or an empty array when none came.
    QJsonArray call(const QString& method, const QJsonArray& args);
    bool send(const QString& method, const QJsonArray& args);
    void closeConnection();
    void kill();
    bool exitsWithin(int ms);
    pid_t pid() const { return m_pid; }

private:
    QJsonObject next();

    pid_t m_pid = 0;
    int m_sock = -1;
    int m_pidfd = -1;
    qint64 m_nextId = 1;
    XPCWire::FrameReader m_reader;
};

} // namespace MediaFixtures
