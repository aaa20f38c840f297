// The private X servers the window tests run on, started by the C++ helper (XvfbDisplay.h) and by
// the shell scripts' helper (tests/support/with-xvfb): only clients holding the run's cookie get
// in, and a client that has connected but not yet set up survives the last other client leaving
// (an application starting while a poller's query ends). The X protocol's set-up is spoken here
// directly, so the test holds a connection exactly between connecting and setting up.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "TestPaths.h"
#include "XvfbDisplay.h"

namespace {

const char* const kInner = "MQ_PRIVATE_DISPLAY_INNER";
const QByteArray kCookieName("MIT-MAGIC-COOKIE-1");

// The cookie of the first MIT-MAGIC-COOKIE-1 entry of an authority file; empty when none.
QByteArray cookieFrom(const QString& authority)
{
    QFile file(authority);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QDataStream in(&file);
    in.setByteOrder(QDataStream::BigEndian);
    while (!in.atEnd()) {
        quint16 family = 0;
        in >> family;
        QByteArray fields[4];
        for (QByteArray& field : fields) {
            quint16 size = 0;
            in >> size;
            field.resize(size);
            if (in.readRawData(field.data(), size) != size)
                return {};
        }
        if (fields[2] == kCookieName)
            return fields[3];
    }
    return {};
}

class Client
{
public:
    // Connects to display number n as the X libraries do: the abstract socket, then the file.
    explicit Client(int n)
    {
        const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
        for (bool abstract : {true, false}) {
            m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const size_t offset = abstract ? 1 : 0;
            std::memcpy(address.sun_path + offset, name.data(), name.size());
            const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + name.size());
            if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0)
                return;
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~Client()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return m_fd >= 0; }

    // Sends the set-up request (little-endian, protocol 11.0) with the cookie, or with no
    // authorisation when cookie is empty. False when the server has closed the connection.
    bool sendSetup(const QByteArray& cookie)
    {
        const QByteArray name = cookie.isEmpty() ? QByteArray() : kCookieName;
        QByteArray request;
        QDataStream out(&request, QIODevice::WriteOnly);
        out.setByteOrder(QDataStream::LittleEndian);
        out << quint8('l') << quint8(0) << quint16(11) << quint16(0) << quint16(name.size()) << quint16(cookie.size())
            << quint16(0);
        for (const QByteArray& field : {name, cookie}) {
            out.writeRawData(field.constData(), int(field.size()));
            out.writeRawData("\0\0\0", int((4 - field.size() % 4) % 4));
        }
        return ::send(m_fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size();
    }

    // The set-up answer's first byte: 0 refused, 1 accepted, 2 more authentication; -1 when the
    // server closed the connection instead.
    int setupAnswer()
    {
        unsigned char first = 0;
        return readSome(&first, 1) == 1 ? first : -1;
    }

    // Leaves: says it will send no more and reads until the server has closed its end, which the
    // server does once it has taken the client down.
    bool leave()
    {
        ::shutdown(m_fd, SHUT_WR);
        char buffer[4096];
        for (;;) {
            const ssize_t n = readSome(buffer, sizeof buffer);
            if (n <= 0)
                return n == 0;
        }
    }

private:
    ssize_t readSome(void* data, size_t size)
    {
        pollfd p{m_fd, POLLIN, 0};
        // A safety net against a server that never answers, not a measurement.
        if (::poll(&p, 1, 60000) != 1)
            return -2;
        ssize_t n;
        do {
            n = ::read(m_fd, data, size);
        } while (n < 0 && errno == EINTR);
        return n < 0 && errno == ECONNRESET ? 0 : n;
    }

    int m_fd = -1;
};

// What is wrong with the X server at display (":N") whose cookie is in authority; empty when
// nothing is.
std::string checkServer(const QString& display, const QString& authority)
{
    bool ok = false;
    const int number = display.mid(1).toInt(&ok);
    const QByteArray cookie = cookieFrom(authority);
    if (!display.startsWith(QLatin1Char(':')) || !ok)
        return "no display number in \"" + display.toStdString() + "\"";
    if (cookie.isEmpty())
        return "no cookie in " + authority.toStdString();

    {
        Client stranger(number);
        if (!stranger.connected() || !stranger.sendSetup({}))
            return "cannot reach the server";
        if (stranger.setupAnswer() == 1)
            return "a client without the cookie was let in";
    }

    // Connected, not set up yet: as a client reading its cookie when another one leaves.
    Client starting(number);
    if (!starting.connected())
        return "cannot reach the server";
    {
        Client passing(number);
        if (!passing.connected() || !passing.sendSetup(cookie) || passing.setupAnswer() != 1)
            return "a client with the cookie was not let in";
        // Once its end is closed, the server has taken it down: it was the last client.
        if (!passing.leave())
            return "the server did not close a client that left";
    }
    if (!starting.sendSetup(cookie))
        return "the server dropped a client still setting up when the last client left";
    const int answer = starting.setupAnswer();
    if (answer == -1)
        return "the server dropped a client still setting up when the last client left";
    if (answer != 1)
        return "a client with the cookie was not let in after another left";
    return {};
}

TEST(PrivateDisplay, TheTestHelpersServerLetsInOnlyItsCookieAndKeepsAStartingClient)
{
    if (qEnvironmentVariableIsSet(kInner))
        GTEST_SKIP() << "inner run";
    if (!TestSupport::xvfbAvailable())
        GTEST_SKIP() << "Xvfb is not installed";
    TestSupport::XvfbDisplay x(QStringLiteral("320x240x24"));
    ASSERT_FALSE(x.display().isEmpty()) << x.why();
    EXPECT_EQ(checkServer(x.display(), x.authority()), "");
}

TEST(PrivateDisplay, TheScriptsServerLetsInOnlyItsCookieAndKeepsAStartingClient)
{
    if (qEnvironmentVariableIsSet(kInner))
        GTEST_SKIP() << "inner run";
    if (!TestSupport::xvfbAvailable() || QStandardPaths::findExecutable(QStringLiteral("xauth")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("mcookie")).isEmpty())
        GTEST_SKIP() << "Xvfb, xauth or mcookie is not installed";
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kInner), QStringLiteral("1"));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QString::fromUtf8(mqSourceRoot()) + QStringLiteral("/tests/support/with-xvfb"),
              {QStringLiteral("-s"), QStringLiteral("-screen 0 320x240x24"), QCoreApplication::applicationFilePath(),
               QStringLiteral("--gtest_filter=PrivateDisplayInner.*")});
    // A safety net against a hang, not a measurement.
    ASSERT_TRUE(run.waitForStarted() && run.waitForFinished(240000)) << run.readAll().toStdString();
    const QByteArray log = run.readAll();
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << log.toStdString();
    EXPECT_EQ(run.exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains("[  PASSED  ] 1 test")) << log.toStdString();
}

TEST(PrivateDisplayInner, TheServerOfThisRun)
{
    if (!qEnvironmentVariableIsSet(kInner))
        GTEST_SKIP() << "runs under tests/support/with-xvfb only";
    EXPECT_EQ(checkServer(qEnvironmentVariable("DISPLAY"), qEnvironmentVariable("XAUTHORITY")), "");
}

} // namespace
