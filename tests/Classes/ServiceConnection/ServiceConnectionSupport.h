#pragma once
// Shared set-up of the service connection tests: a private temporary root and log folder per
// test, the scripted fake service, a recorder of crash reports, and the test clock.
#include "Dispatch.h"
#include "Manager/FeedbackManager.h"
#include "Paths.h"
#include "TestPaths.h"
#include "XPCConnection.h"

#include <ZoDuzeDod/VyLog.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ServiceTest {

using namespace std::chrono_literals;

inline const QString videoName = QStringLiteral("com.quennard.Mendaloft.VideoRepairService");
inline const QString imageName = QStringLiteral("com.quennard.Mendaloft.ImageRepairService");
inline const QString audioName = QStringLiteral("com.quennard.Mendaloft.AudioRepairService");
inline const QString documentName = QStringLiteral("com.quennard.Mendaloft.DocumentRepairService");

inline QString fakePath()
{
    return QString::fromUtf8(mqTestBinDir()) + QStringLiteral("/FakeRepairService");
}

// Crash reports seen; shared with the observer so that a late report finds it alive.
struct CrashReports
{
    std::mutex mutex;
    QStringList names;

    QStringList list()
    {
        std::lock_guard lock(mutex);
        return names;
    }
};

// Polls pred without sleeping for long; a safety net against a hang, not a speed target (so the
// limit is generous: a busy machine can take many seconds to start or end a service process).
inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 30s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return pred();
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The log lines that hold a marker, collected while one of these lives (several may live at
// once): for each, the text after the marker, in the order logged. Any thread.
class LogLines
{
public:
    explicit LogLines(QString marker) : m_marker(std::move(marker))
    {
        std::lock_guard lock(s_mutex);
        if (s_active.empty())
            s_previous = qInstallMessageHandler(capture);
        s_active.push_back(this);
    }
    ~LogLines()
    {
        std::lock_guard lock(s_mutex);
        s_active.erase(std::find(s_active.begin(), s_active.end(), this));
        if (s_active.empty())
            qInstallMessageHandler(s_previous);
    }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    QStringList lines() const
    {
        std::lock_guard lock(s_mutex);
        return m_lines;
    }

private:
    static void capture(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        {
            std::lock_guard lock(s_mutex);
            for (LogLines* collector : s_active) {
                const qsizetype at = message.indexOf(collector->m_marker);
                if (at >= 0)
                    collector->m_lines << message.mid(at + collector->m_marker.size());
            }
        }
        if (s_previous)
            s_previous(type, context, message);
    }

    const QString m_marker;
    QStringList m_lines;
    static inline std::mutex s_mutex;
    static inline std::vector<LogLines*> s_active;
    static inline QtMessageHandler s_previous = nullptr;
};

// The log lines that tell of a reply nobody waited for.
struct DroppedReplies : LogLines
{
    DroppedReplies() : LogLines(QStringLiteral("came after its caller gave up")) {}
    int seen() const { return int(lines().size()); }
};

// The service ends that the connections' interruption handlers took as asked for, read from
// their log lines. A handler decides on the spot: an end the app asked for is logged and never
// reported, a crash is reported afterwards from another thread. Once an end shows here, no report
// of it can still be on its way.
struct AskedEnds : LogLines
{
    AskedEnds() : LogLines(QStringLiteral("repair service ended as asked: ")) {}
    // The service names, once per end, sorted.
    QStringList names() const
    {
        QStringList out = lines();
        out.sort();
        return out;
    }
    // The same, one line for a readable failure message.
    std::string text() const { return names().join(QStringLiteral(", ")).toStdString(); }
};

class Fixture : public ::testing::Test
{
protected:
    QTemporaryDir root;
    QString scriptPath;
    QString recordPath;
    std::shared_ptr<CrashReports> crashes = std::make_shared<CrashReports>();
    std::shared_ptr<ManualClock> clock;

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        Paths::setPrivateRootForTesting(root.filePath("private"));
        VyLog::shared().setLogPathForTesting(root.filePath("Logs"));
        scriptPath = root.filePath("script.json");
        recordPath = root.filePath("record.jsonl");
        qputenv("FAKE_REPAIR_SERVICE_SCRIPT", QFile::encodeName(scriptPath));
        qputenv("FAKE_REPAIR_SERVICE_RECORD", QFile::encodeName(recordPath));
        FeedbackManager::setCrashReportObserverForTesting([c = crashes](const QString& name) {
            std::lock_guard lock(c->mutex);
            c->names << name;
        });
    }

    void TearDown() override
    {
        for (const QString& name : {videoName, imageName, audioName, documentName})
            XPCConnection::registerService(name, {});
        FeedbackManager::setCrashReportObserverForTesting(nullptr);
        DispatchClock::setCurrent(nullptr);
        Paths::setPrivateRootForTesting({});
        VyLog::shared().setLogPathForTesting({});
    }

    void useFake(const QString& name) { XPCConnection::registerService(name, fakePath()); }

    void script(const QJsonObject& rules)
    {
        QFile f(scriptPath + ".new");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(rules).toJson());
        f.close();
        // Replaced in one step: the fake may be reading it right now.
        ASSERT_TRUE(::rename(QFile::encodeName(f.fileName()).constData(), QFile::encodeName(scriptPath).constData()) == 0);
    }

    // Every request the fake received, in order.
    QList<QJsonObject> recorded() const
    {
        QList<QJsonObject> out;
        QFile f(recordPath);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (!line.isEmpty())
                out << QJsonDocument::fromJson(line).object();
        }
        return out;
    }

    QList<QJsonObject> recorded(const QString& method) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject& o : recorded()) {
            if (o.value("method").toString() == method)
                out << o;
        }
        return out;
    }

    void installClock()
    {
        clock = std::make_shared<ManualClock>();
        DispatchClock::setCurrent(clock);
    }

    // Advances the test clock once `waiters` threads are really waiting on it.
    void advanceWhenWaiting(std::chrono::milliseconds step, std::size_t waiters = 1)
    {
        ASSERT_TRUE(eventually([&] { return clock->waitingCount() >= waiters; }));
        clock->advance(step);
    }

    void touch(const QString& path)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
};

template<typename F>
auto runAsync(F f)
{
    return std::async(std::launch::async, std::move(f));
}

template<typename T>
bool isReady(const std::future<T>& f, std::chrono::milliseconds limit = 10s)
{
    return f.wait_for(limit) == std::future_status::ready;
}

} // namespace ServiceTest
