#pragma once
// Stand-in for the attribution library: fetches the advertising identifier of this installation
// from the configured server, GET <server>/adid answering {"adid": "<text>"}. Without a server
// address (or one that is not http or https) nothing is sent. Main thread.
#include <QString>
#include <QStringList>

#include <functional>

class QNetworkAccessManager;

class BuyVidFetcher
{
public:
    static BuyVidFetcher& shared();

    QStringList packageNames() const { return m_packageNames; }
    void setPackageNames(const QStringList& names) { m_packageNames = names; }
    QString serverAddress() const { return m_serverAddress; }
    void setServerAddress(const QString& address) { m_serverAddress = address; }

    // completion runs on the main thread with the identifier, or an empty text when the server
    // is missing, unreachable or answers anything but a JSON object with a string "adid".
    void fetchAdid(std::function<void(const QString& adid)> completion);

private:
    BuyVidFetcher() = default;
    QStringList m_packageNames;
    QString m_serverAddress;
    QNetworkAccessManager* m_network = nullptr;
};
