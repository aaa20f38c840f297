#pragma once
// The image-expansion service's client, one per process. A job is a fixed chain: create the task
// (up to four asks, 1 s apart), upload the sealed image to the reply's signed address, confirm,
// poll every 3 s (at most 200 times), download and open the sealed result into
// "AIExpand/<task id>/" under the private temporary folder. The first failure ends the chain with
// one delegate call; nothing is retried after it. One job at a time: a new job replaces the job
// fields, and answers still arriving for an older job are dropped.
//
// Every JSON body and reply travels sealed: AES-128-CBC/PKCS#7 under the 16-byte key, a fresh
// random IV in front, Base64 for JSON, raw for the image bytes. The envelope operations are
// public and pure (any thread; they log and return nothing on failure).
//
// Threads: steps may be called on any thread. Replies are read, files written and the delegate
// called on the client's serial queue; the retries and polls are scheduled on the main queue, on
// the Dispatch clock. Only addresses ServerAddress accepts are contacted; the token and the
// signed addresses' queries are never logged.
#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

class DispatchQueue;
class FileModel;
class ImageExpandDelegate;
struct URLResponse;

class ApiRequestManager
{
public:
    static ApiRequestManager& defaultManager();
    ~ApiRequestManager();
    ApiRequestManager(const ApiRequestManager&) = delete;
    ApiRequestManager& operator=(const ApiRequestManager&) = delete;

    QString aiExpandRequestHost() const;
    void setAiExpandRequestHost(const QString& host);
    QString aesKey() const;
    void setAesKey(const QString& key);
    QString originalFileKey() const;
    void setOriginalFileKey(const QString& key);
    QString uploadUrl() const;
    void setUploadUrl(const QString& url);
    qint64 taskId() const;
    void setTaskId(qint64 taskId);
    std::shared_ptr<ImageExpandDelegate> expandDelegate() const;
    // Held weakly: the owner keeps the delegate alive while it wants callbacks.
    void setExpandDelegate(const std::weak_ptr<ImageExpandDelegate>& delegate);
    std::shared_ptr<FileModel> curExpandFile() const;
    void setCurExpandFile(const std::shared_ptr<FileModel>& file);

    // Starts a job (the create-task step); retryCount says how many asks came before.
    void startAIExpandPhoto(const std::shared_ptr<FileModel>& file, const QString& prompt, qint64 retryCount = 0);
    void uploadFile(const QString& path);
    void confirmUploaded();
    // One poll; it schedules the next itself.
    void fetchTaskStatusLoop();
    void downloadExpandedImage(const QString& url);

    // True when the signed address may no longer be used: its first "Expires" query item (seconds
    // since 1970) is now or past, or it has none.
    static bool isOSSUploadURLExpired(const QString& url);

    // The envelope. The JSON pair needs a key of exactly 16 UTF-8 bytes; the byte pair uses the
    // first 16 and refuses a shorter one. Opening decodes Base64 strictly (canonical, padded, no
    // white space) and gives nothing for bad padding, a short input or text that is not UTF-8.
    static std::optional<QString> AES128EncryptAndBase64Encode(const QJsonObject& object, const QString& key);
    static std::optional<QString> AES128DecryptBase64String(const QString& text, const QString& key);
    static std::optional<QByteArray> AES128EncryptData(const QByteArray& data, const QString& key);
    static std::optional<QByteArray> AES128DecryptData(const QByteArray& data, const QString& key);

    // Limits, in one place for the page and the tests.
    static constexpr int kMaxCreateRetries = 3;
    static constexpr int kMaxPolls = 200;

    // Reads the hosts and the key from the information dictionary and the switch from the base
    // library's configuration again (tests that change them after the first use).
    void reloadSettings();

    struct Private;

private:
    ApiRequestManager();
    std::shared_ptr<Private> d;
};
