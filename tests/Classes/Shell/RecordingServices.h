/*
 * Stands in for the shell's services in tests. Overrides that stand for an action write the call
 * as one string, such as setSourceType(0), into a shared list, while overrides that answer a
 * question return a field the test can set and leave no entry. A test drives the application
 * delegate, then reads the list back whole, by exact entry or filtered by name. One mutex guards
 * the list, because the launch and quit also reach the services from background work.
 */
#pragma once
// Records every call the shell makes of its neighbours, in order, from any thread.
#include <QMutex>
#include <QStringList>
#include <QUrl>

#include "AppDelegate.h"
#include "Manager/UpdateManager.h"

#include <atomic>
#include <functional>

class RecordingServices : public ShellServices
{
public:
    // Hands out a copy taken under the lock, so a caller can walk it while other threads go on
    // recording.
    QStringList calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    // Compares whole entries, arguments included: after setSourceType(0) is recorded,
    // has("setSourceType") is false and has("setSourceType(0)") is true.
    bool has(const QString& call) const { return calls().contains(call); }
    // Empties the list only; the answer fields and a stored adidCompletion keep their values.
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_calls.clear();
    }
    // The calls among names, in the order they were made.
    QStringList only(const QStringList& names) const
    {
        QStringList out;
        for (const QString& call : calls()) {
            // The name is what stands before the first bracket, so openUrl(x) gives openUrl; an
            // entry without a bracket is taken whole.
            const QString name = call.section(QLatin1Char('('), 0, 0);
            if (names.contains(name))
                out.append(call);
        }
        return out;
    }

    // Not covered by the mutex, so set it before the launch starts any background work.
    QString tag = QStringLiteral("Zorvik");
    // The flags are atomic, so a test can change them while another thread asks.
    std::atomic<bool> unexported{false};
    std::atomic<bool> login{false};
    std::atomic<bool> dmg{false};
    std::atomic<bool> firstLaunch{true};
    // Empty until fetchAdid is called; the test then calls it to play the server's answer.
    std::function<void(const QString&)> adidCompletion;

    void redirectStandardStreams(const QString& p) override { record(QStringLiteral("redirectStandardStreams(%1)").arg(p)); }
    void installConsoleLogger() override { record("installConsoleLogger"); }
    void installFileLogger(const QString& f) override { record(QStringLiteral("installFileLogger(%1)").arg(f)); }
    QString siteTag() override { return tag; }
    void initApplicationGALog() override { record("initApplicationGALog"); }
    // The time is left out of the entry, which keeps it the same from run to run.
    void setAppLaunchTime(double) override { record("setAppLaunchTime"); }
    void startGA() override { record("startGA"); }
    void asyncGALog(const QString& c, const QString& a, const QString& l) override
    {
        // The three values are filled in together, so a %1 inside one of them is not replaced
        // again.
        record(QStringLiteral("asyncGALog(%1,%2,%3)").arg(c, a, l));
    }
    void syncGALog(const QString& c, const QString& a, const QString& l) override
    {
        record(QStringLiteral("syncGALog(%1,%2,%3)").arg(c, a, l));
    }
    void setFirstLaunch(bool f) override { record(QStringLiteral("setFirstLaunch(%1)").arg(yes(f))); }
    void handleAppLaunchWithFirstInstall(bool f) override { record(QStringLiteral("handleAppLaunchWithFirstInstall(%1)").arg(yes(f))); }
    void updateDimension() override { record("updateDimension"); }
    void firstLaunchGa() override { record("firstLaunchGa"); }
    void cancelAllGA() override { record("cancelAllGA"); }
    void registerShowOtherGa() override { record("registerShowOtherGa"); }
    void titleBarCloseGa() override { record("titleBarCloseGa"); }
    void exitGa() override { record("exitGa"); }
    void clickFeedbackFromExit() override { record("clickFeedbackFromExit"); }
    void setCrossEndId(const QString& id) override { record(QStringLiteral("setCrossEndId(%1)").arg(id)); }
    void setSourceType(int t) override { record(QStringLiteral("setSourceType(%1)").arg(t)); }
    void unzipQezirozazev() override { record("unzipQezirozazev"); }
    void stopAllEngineJobs() override { record("stopAllEngineJobs"); }
    void killWebsocket() override { record("killWebsocket"); }
    void removeAllTempFile() override { record("removeAllTempFile"); }
    void removeLeftoverRuntimeRoot() override { record("removeLeftoverRuntimeRoot"); }
    void removeCommonFolder() override { record("removeCommonFolder"); }
    void killAllServer() override { record("killAllServer"); }
    void cleanEnvironment() override { record("cleanEnvironment"); }
    bool hasUnexportedRepairedFiles() override { return unexported; }
    DispatchQueue* repairQueue() override { return nullptr; }
    void checkRegisterInfo() override { record("checkRegisterInfo"); }
    bool isLogin() override { return login; }
    void showRegister() override { record("showRegister"); }
    // Answers before it returns, and records first, so whatever the block calls is listed after
    // firstLaunchApp.
    void firstLaunchApp(bool store, std::function<void(bool)> block) override
    {
        record(QStringLiteral("firstLaunchApp(%1)").arg(yes(store)));
        block(firstLaunch);
    }
    void preventSleep() override { record("preventSleep"); }
    void fetchAdid(const QStringList& packages, const QString& server, std::function<void(const QString&)> done) override
    {
        record(QStringLiteral("fetchAdid(%1,%2)").arg(packages.join(QLatin1Char('|')), server));
        // Kept instead of called, so no answer arrives until the test gives one; a second fetch
        // replaces the first one's completion.
        adidCompletion = std::move(done);
    }
    void startCheckUpdate(UpdateManager&, bool automatic) override { record(QStringLiteral("startCheckUpdate(%1)").arg(yes(automatic))); }
    void showFeedBack() override { record("showFeedBack"); }
    void showAbout() override { record("showAbout"); }
    void openUrl(const QUrl& url) override { record(QStringLiteral("openUrl(%1)").arg(url.toString())); }
    void openFolder(const QString& path) override { record(QStringLiteral("openFolder(%1)").arg(path)); }
    bool isStartedFromDmg() override { return dmg; }
    bool startDetached(const QString& program) override
    {
        record(QStringLiteral("startDetached(%1)").arg(program));
        // Nothing is started, yet the caller sees success and carries on with what follows a good
        // start.
        return true;
    }
    // The process goes on after this, so code behind the call still runs in a test.
    void terminate(int code) override { record(QStringLiteral("terminate(%1)").arg(code)); }

private:
    static QString yes(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
    void record(const QString& call)
    {
        // The mutex is not recursive: calling this with the lock already held would block forever.
        QMutexLocker lock(&m_mutex);
        m_calls.append(call);
    }
    void record(const char* call) { record(QString::fromLatin1(call)); }

    mutable QMutex m_mutex;
    QStringList m_calls;
};
