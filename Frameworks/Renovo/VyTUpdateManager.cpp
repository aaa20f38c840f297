/*
 * Runs an update check over the network and reduces it to a Result. startCheckUpdate builds the
 * request from the shared configuration, replyFinished takes the answer through parseRelease and
 * compareVersions, and finish stores the result, calls the window presenter and then emits the
 * signal. The presenter is one function shared by all managers, so it has to be installed before a
 * check ends for a window to open.
 */
#include "Renovo/VyTUpdateManager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QtDebug>

#include "Renovo/VyTConfigManager.h"

namespace {

// Replies are small; anything larger is not a reply of ours.
constexpr qint64 maximumReplySize = 256 * 1024;

// Splits "1.10" into {1, 10}. The limit of nine digits keeps a part well inside 64 bits; an empty
// string, "1..2" and "1.0b" give none, since a single bad part rejects the whole version.
std::optional<QList<quint64>> versionParts(const QString& version)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    if (version.isEmpty())
        return std::nullopt;
    QList<quint64> parts;
    for (const QString& part : version.split(QLatin1Char('.'))) {
        if (!digits.match(part).hasMatch())
            return std::nullopt;
        parts.append(part.toULongLong());
    }
    return parts;
}

} // namespace

VyTUpdateManager::VyTUpdateManager(QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
}

VyTUpdateManager::~VyTUpdateManager()
{
    // Disconnecting comes first because abort() emits finished, which would otherwise run
    // replyFinished, and with it the presenter, on a manager that is being destroyed.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        delete m_reply;
    }
}

namespace {
VyTUpdateManager::WindowPresenter& windowPresenter()
{
    // A local static is created on first use, so a presenter can be installed from another file's
    // static initialiser whatever order the files are initialised in.
    static VyTUpdateManager::WindowPresenter presenter;
    return presenter;
}
} // namespace

void VyTUpdateManager::setWindowPresenter(WindowPresenter presenter) { windowPresenter() = std::move(presenter); }

std::optional<int> VyTUpdateManager::compareVersions(const QString& a, const QString& b)
{
    const auto left = versionParts(a);
    const auto right = versionParts(b);
    if (!left || !right)
        return std::nullopt;
    const qsizetype n = std::max(left->size(), right->size());
    for (qsizetype i = 0; i < n; ++i) {
        // value() gives 0 past the end of the shorter list, which is what lets the loop run to the
        // longer length.
        const quint64 x = left->value(i, 0);
        const quint64 y = right->value(i, 0);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

std::optional<VyTUpdateManager::Release> VyTUpdateManager::parseRelease(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    // Together with the three type checks below, this rejects a reply with any additional member,
    // so a server that adds a field makes the check fail.
    if (object.size() != 3)
        return std::nullopt;
    const QJsonValue version = object.value(QStringLiteral("version"));
    const QJsonValue url = object.value(QStringLiteral("url"));
    const QJsonValue notes = object.value(QStringLiteral("notes"));
    if (!version.isString() || !url.isString() || !notes.isString())
        return std::nullopt;
    if (!versionParts(version.toString()))
        return std::nullopt;
    const QUrl address(url.toString(), QUrl::StrictMode);
    if (!address.isValid() || address.scheme() != QLatin1String("https") || address.host().isEmpty())
        return std::nullopt;
    return Release{version.toString(), address, notes.toString()};
}

void VyTUpdateManager::startCheckUpdate(bool automatic)
{
    if (m_reply)
        return; // one check per manager at a time
    // Set before the first path that can fail, because finish passes m_automatic to the presenter.
    m_automatic = automatic;
    m_result = Result::Pending;
    const VyTConfigManager& config = VyTConfigManager::shared();
    QUrl url = config.updateEndpoint();
    if (url.isEmpty()) {
        qWarning() << "Update check: no update server is configured";
        // This path is synchronous: finished is emitted before startCheckUpdate returns, so a
        // caller has to connect to it beforehand.
        finish(Result::Failed, std::nullopt);
        return;
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("pid"), config.productID());
    query.addQueryItem(QStringLiteral("version"), config.currentVersion());
    url.setQuery(query);
    m_requestURL = url;
    QNetworkRequest request(url);
    // A redirect is not followed. Its 3xx status reaches replyFinished and fails the 2xx test
    // there, so the product and version go to the configured server only.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The 30 seconds limit a stall in the transfer, not the length of the whole request.
    request.setTransferTimeout(30000);
    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::finished, this, &VyTUpdateManager::replyFinished);
    // Up to 262144 bytes are accepted. Beyond that abort() ends the reply with an error, so
    // replyFinished reports the check as failed.
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        if (received > maximumReplySize && m_reply)
            m_reply->abort();
    });
}

void VyTUpdateManager::replyFinished()
{
    QNetworkReply* reply = m_reply;
    // Cleared before finish runs, so that a listener may start the next check from the finished
    // signal. The reply itself is still emitting, hence deleteLater and not delete.
    m_reply = nullptr;
    if (!reply)
        return;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
        qWarning() << "Update check failed; status" << status << "error" << reply->error();
        finish(Result::Failed, std::nullopt);
        return;
    }
    const auto release = parseRelease(reply->read(maximumReplySize + 1));
    if (!release) {
        qWarning() << "Update check: the server's reply is not a release";
        finish(Result::Failed, std::nullopt);
        return;
    }
    const auto order = compareVersions(release->version, VyTConfigManager::shared().currentVersion());
    if (!order) {
        qWarning() << "Update check: our own version is not comparable";
        finish(Result::Failed, std::nullopt);
        return;
    }
    // An older release on the server also counts as up to date: 1.9 offered to 1.10 compares as
    // -1.
    finish(*order > 0 ? Result::NewVersion : Result::UpToDate, release);
}

void VyTUpdateManager::finish(Result result, const std::optional<Release>& release)
{
    // Stored before the presenter and the listeners run, so both already see the final value
    // through result().
    m_result = result;
    if (windowPresenter())
        windowPresenter()(result, release, m_automatic, m_window);
    emit finished(result);
}
