#pragma once
// One update check: GET <server>/update?pid=<pid>&version=<version>, answered by the JSON object
// {"version": "...", "url": "https://...", "notes": "..."}. A newer version opens the update
// window, whose Download opens the address in the browser; nothing is downloaded or run here.
// An automatic check (flag true) says nothing when the version is current or the check fails; a
// check the user asked for (false) says so in a window. Dropping the manager aborts its request.
// Main thread.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class VyTUpdateWindow;

class VyTUpdateManager : public QObject {
    Q_OBJECT
public:
    enum class Result { Pending, NewVersion, UpToDate, Failed };
    struct Release {
        QString version;
        QUrl url;
        QString notes;
    };

    explicit VyTUpdateManager(QObject* parent = nullptr);
    ~VyTUpdateManager() override;

    void startCheckUpdate(bool automatic);
    Result result() const { return m_result; }
    // The window this check opened, while it is open.
    VyTUpdateWindow* window() const;
    // Opens the window that tells a check's result (the update window's library installs it when
    // loaded; without it nothing opens): for a new version, and for any result of a check the user
    // asked for. window is set to the window opened.
    using WindowPresenter = std::function<void(Result result, const std::optional<Release>& release, bool automatic,
                                               QPointer<VyTUpdateWindow>& window)>;
    static void setWindowPresenter(WindowPresenter presenter);
    // The request this check sent, or an empty URL before one went out.
    QUrl requestURL() const { return m_requestURL; }

    // Versions compare part by part as numbers, a missing part counting 0 (1.10 > 1.9,
    // 1.2 = 1.2.0): -1, 0 or 1; none when a part is not a plain number.
    static std::optional<int> compareVersions(const QString& a, const QString& b);
    // A server reply read strictly: exactly the three string members, a numeric version and an
    // https address; none otherwise.
    static std::optional<Release> parseRelease(const QByteArray& body);

signals:
    void finished(VyTUpdateManager::Result result);

private:
    void replyFinished();
    void finish(Result result, const std::optional<Release>& release);

    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QPointer<VyTUpdateWindow> m_window;
    QUrl m_requestURL;
    bool m_automatic = true;
    Result m_result = Result::Pending;
};
