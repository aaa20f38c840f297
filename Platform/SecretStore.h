#pragma once
// Where secrets (sign-in tokens) are kept between runs: the desktop's secret service, never a
// settings file. Asynchronous: every answer arrives on the main queue. A store that has no
// service, or whose service does not answer in time, says Unavailable, and callers keep the
// secret in memory for the run.
#include <QByteArray>
#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

class SecretStore {
public:
    enum class Status { Done, NotFound, Unavailable };
    using ReadCompletion = std::function<void(Status status, const QByteArray& secret)>;
    using WriteCompletion = std::function<void(Status status)>;

    virtual ~SecretStore();
    virtual void read(const QString& key, ReadCompletion completion) = 0;
    virtual void write(const QString& key, const QByteArray& secret, WriteCompletion completion) = 0;
    virtual void remove(const QString& key, WriteCompletion completion) = 0;

    // The desktop's secret service through QtKeychain, entries under the service name. No
    // insecure fallback: without a service every call answers Unavailable. A call the service
    // has not answered within the limit (on the Dispatch clock) answers Unavailable.
    static std::shared_ptr<SecretStore> keychain(const QString& service,
                                                 std::chrono::milliseconds limit = std::chrono::seconds(5));
};

// For tests, and the in-memory stand-in when nothing better exists: answers on the main queue.
class InMemorySecretStore : public SecretStore {
public:
    void read(const QString& key, ReadCompletion completion) override;
    void write(const QString& key, const QByteArray& secret, WriteCompletion completion) override;
    void remove(const QString& key, WriteCompletion completion) override;

    // Tests: a store whose service is missing answers Unavailable and keeps nothing.
    void setAvailable(bool available);
    QHash<QString, QByteArray> entries() const;

private:
    mutable std::mutex m_mutex;
    bool m_available = true;
    QHash<QString, QByteArray> m_entries;
};
