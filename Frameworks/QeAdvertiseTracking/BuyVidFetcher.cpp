/*
 * Asks the configured server for an advertising identifier and reports it through one completion
 * path, where an empty text stands for failure.
 */
#include "BuyVidFetcher.h"

#include "ServerAddress.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>

#include "Dispatch.h"

BuyVidFetcher& BuyVidFetcher::shared()
{
    static BuyVidFetcher fetcher;
    return fetcher;
}

void BuyVidFetcher::fetchAdid(std::function<void(const QString&)> completion)
{
    // The early exit uses this too, so completion is always queued on the main thread and a null
    // completion is skipped.
    auto finish = [completion](const QString& adid) {
        if (completion)
            DispatchQueue::main().async([completion, adid] { completion(adid); });
    };
    QString address = m_serverAddress;
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    QUrl url(address + QStringLiteral("/adid"));
    // Tested after trimming, since an address of only slashes has become empty by now.
    if (address.isEmpty() || !ServerAddress::isUsable(url)) {
        finish({});
        return;
    }
    if (!m_packageNames.isEmpty()) {
        QUrlQuery query(url);
        // The names "a" and "b" go out as one item, package=a,b.
        query.addQueryItem(QStringLiteral("package"), m_packageNames.join(QLatin1Char(',')));
        url.setQuery(query);
    }
    if (!m_network)
        m_network = new QNetworkAccessManager();
    QNetworkRequest request(url);
    request.setTransferTimeout(30000);
    QNetworkReply* reply = m_network->get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, finish] {
        QString adid;
        // Without an HTTP answer the attribute is invalid and reads as 0, which fails the range
        // test.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
            const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
            const QJsonValue value = document.object().value(QStringLiteral("adid"));
            if (document.isObject() && value.isString())
                adid = value.toString();
        }
        // This runs inside the reply's own signal, so the reply may only be deleted later.
        reply->deleteLater();
        finish(adid);
    });
}
