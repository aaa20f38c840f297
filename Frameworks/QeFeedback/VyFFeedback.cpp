/*
 * Uploads one file from a worker thread as a blocking call, and passes requests for the feedback
 * window to an installed callback. An upload goes through its checks, builds a multipart body,
 * then runs a local event loop until the reply finishes or the stall timer aborts it. The outcome
 * is reduced to one integer.
 */
#include "QeFeedback/VyFFeedback.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QtDebug>

#include "Dispatch.h"
#include "QeFeedback/VyFConfigManager.h"

namespace {

// A function-local static is built on first use, so a presenter can be installed during another
// library's static initialization, whatever the order.
std::function<void()>& windowPresenter()
{
    static std::function<void()> presenter;
    return presenter;
}

// The field name enters the header unescaped and must be a plain literal, as it is for the callers
// here.
QHttpPart textPart(const char* field, const QString& value)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"%1\"").arg(QLatin1String(field)));
    part.setBody(value.toUtf8());
    return part;
}

// A file name inside a quoted header value: no quotes, backslashes or line breaks.
QString quotedSafe(QString name)
{
    for (QChar& c : name) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    return name;
}

} // namespace

void VyFFeedback::setWindowPresenter(std::function<void()> presenter) { windowPresenter() = std::move(presenter); }

void VyFFeedback::show()
{
    if (windowPresenter())
        windowPresenter()();
}

int VyFFeedback::uploadLargeFile(const QString& filePath, const QString& subcatalog, const QString& name,
                                 const QString& email, const QString& productID, bool removeFile)
{
    if (DispatchQueue::isMainThread()) {
        qWarning() << "VyFFeedback: uploadLargeFile refused on the main thread";
        return uploadOnMainThread;
    }
    const VyFConfigManager& config = VyFConfigManager::shared();
    const QUrl url = config.endpoint(QStringLiteral("/upload"));
    if (url.isEmpty()) {
        qWarning() << "VyFFeedback: no upload server is configured";
        return uploadNoServer;
    }
    // The file has no parent yet, so the failure path deletes it by hand.
    auto* file = new QFile(filePath);
    if (!QFileInfo(filePath).isFile() || !file->open(QIODevice::ReadOnly)) {
        delete file;
        qWarning() << "VyFFeedback: cannot read the file to upload" << name;
        return uploadUnreadableFile;
    }

    // This worker's own event loop carries the transfer; the caller is blocked meanwhile.
    QEventLoop loop;
    QNetworkAccessManager network;
    auto* multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    multiPart->append(textPart("subcatalog", subcatalog));
    multiPart->append(textPart("name", name));
    multiPart->append(textPart("email", email));
    multiPart->append(textPart("productID", productID));
    QHttpPart filePart;
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(quotedSafe(name)));
    filePart.setBodyDevice(file); // streamed from disk, never read whole into memory
    // setBodyDevice() takes no ownership. The chain file, multipart, reply keeps the file open for
    // the whole transfer and frees all three with the reply.
    file->setParent(multiPart);
    multiPart->append(filePart);

    QNetworkRequest request(url);
    // Redirects are not followed, so a 302 ends the upload and is returned as 302.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network.post(request, multiPart);
    multiPart->setParent(reply);

    bool stalled = false;
    QTimer stall;
    stall.setSingleShot(true);
    stall.setInterval(config.uploadStallTimeout());
    // The flag is set before abort(), which emits finished() and so ends the loop; the flag then
    // tells a stall from other errors.
    QObject::connect(&stall, &QTimer::timeout, reply, [&] {
        stalled = true;
        reply->abort();
    });
    // Progress in either direction restarts the countdown. With the default 60000 ms a ten-minute
    // upload survives as long as no gap reaches a minute.
    QObject::connect(reply, &QNetworkReply::uploadProgress, &stall, [&stall] { stall.start(); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &stall, [&stall] { stall.start(); });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    stall.start();
    // If the reply had already finished, quit() would have come too early and exec() would never
    // return.
    if (!reply->isFinished())
        loop.exec();
    stall.stop();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    // Status and error are read before this. Deleting the reply also closes the file, which
    // Windows needs before the file can be removed below.
    delete reply;

    if (stalled) {
        qWarning() << "VyFFeedback: upload of" << name << "stalled";
        return uploadStalled;
    }
    if (error == QNetworkReply::NoError && status >= 200 && status < 300) {
        if (removeFile)
            QFile::remove(filePath);
        return 0;
    }
    qWarning() << "VyFFeedback: upload of" << name << "failed; status" << status << "error" << error;
    // A refusal with 413 returns 413. A refused connection has no status, toInt() gives 0, and the
    // result is uploadNoServer.
    return status > 0 ? status : uploadNoServer;
}
