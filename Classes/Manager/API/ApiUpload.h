#pragma once
// The web API's video-information endpoint as a plain value. The base address is worked out on
// every read: the test host when the base library's configuration says so, else the production
// host (both information-dictionary settings, shipped as placeholders, so nothing is sent). The
// request carries exactly two headers of its own and no account information.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include "URLSession.h"

namespace Api {

class Upload {
public:
    enum class Case { uploadVideoInfo };

    // body: the finished request body (the sealed envelope's Base64 text as bytes).
    static Upload uploadVideoInfo(QByteArray body) { return Upload(Case::uploadVideoInfo, std::move(body)); }

    Case kind() const { return m_case; }
    QUrl baseURL() const;
    QString path() const;
    QByteArray method() const;
    QByteArray body() const { return m_body; }
    QList<QPair<QByteArray, QByteArray>> headers() const;
    // The base address with the path appended after the base's own path.
    QUrl requestURL() const;
    // What a provider sends.
    URLRequest urlRequest() const;

private:
    Upload(Case c, QByteArray body) : m_case(c), m_body(std::move(body)) {}

    Case m_case;
    QByteArray m_body;
};

} // namespace Api
