/*
 * Keeps secrets by key, either in the desktop's keychain or in a locked hash in memory, and
 * reports each outcome through a completion run from the main queue. The keychain variant posts a
 * job to that queue, where the job's finished signal and a timer compete for one shared flag, so
 * one of them answers and the other does nothing. The in-memory variant settles its result under
 * the mutex before posting the answer.
 */
#include "SecretStore.h"

#include <qt6keychain/keychain.h>

#include "Dispatch.h"

SecretStore::~SecretStore() = default;

namespace {

// One answer per call: whichever comes first of the service's reply and the time limit.
struct OneShot {
    std::mutex mutex;
    bool answered = false;
    // True for the first caller and false from then on: with a limit of 5 s and a reply after 2 s,
    // the reply answers and the timer finds the claim taken.
    bool claim()
    {
        std::lock_guard lock(mutex);
        if (answered)
            return false;
        answered = true;
        return true;
    }
};

class KeychainSecretStore : public SecretStore {
public:
    KeychainSecretStore(QString service, std::chrono::milliseconds limit)
        : m_service(std::move(service)), m_limit(limit) {}

    void read(const QString& key, ReadCompletion completion) override
    {
        // Copied because the queued block may run after this store is gone; it captures no pointer
        // to the store.
        const QString service = m_service;
        const auto limit = m_limit;
        DispatchQueue::main().async([service, key, limit, completion] {
            auto once = std::make_shared<OneShot>();
            auto* job = new QKeychain::ReadPasswordJob(service);
            // The job deletes itself once finished, so a reply later than the limit still frees it
            // although its result is dropped.
            job->setAutoDelete(true);
            job->setInsecureFallback(false);
            job->setKey(key);
            QObject::connect(job, &QKeychain::Job::finished, [once, completion](QKeychain::Job* j) {
                if (!once->claim())
                    return;
                auto* readJob = static_cast<QKeychain::ReadPasswordJob*>(j);
                if (j->error() == QKeychain::NoError)
                    completion(Status::Done, readJob->binaryData());
                else
                    completion(j->error() == QKeychain::EntryNotFound ? Status::NotFound : Status::Unavailable, {});
            });
            DispatchQueue::main().asyncAfter(limit, [once, completion] {
                if (once->claim())
                    completion(Status::Unavailable, {});
            });
            // Started last, once the handler is connected and the limit is running, so that no
            // answer is missed.
            job->start();
        });
    }

    void write(const QString& key, const QByteArray& secret, WriteCompletion completion) override
    {
        runWrite(key, secret, false, std::move(completion));
    }

    void remove(const QString& key, WriteCompletion completion) override
    {
        runWrite(key, {}, true, std::move(completion));
    }

private:
    // The shared path of write and remove; an empty completion is allowed here, whereas read needs
    // one it can call.
    void runWrite(const QString& key, const QByteArray& secret, bool remove, WriteCompletion completion)
    {
        const QString service = m_service;
        const auto limit = m_limit;
        DispatchQueue::main().async([service, key, secret, remove, limit, completion] {
            auto once = std::make_shared<OneShot>();
            QKeychain::Job* job = nullptr;
            if (remove) {
                auto* del = new QKeychain::DeletePasswordJob(service);
                del->setKey(key);
                job = del;
            } else {
                auto* put = new QKeychain::WritePasswordJob(service);
                put->setKey(key);
                put->setBinaryData(secret);
                job = put;
            }
            job->setAutoDelete(true);
            job->setInsecureFallback(false);
            QObject::connect(job, &QKeychain::Job::finished, [once, completion, remove](QKeychain::Job* j) {
                if (!once->claim() || !completion)
                    return;
                // Removing a key that has no entry counts as Done, because the wanted state
                // already holds.
                if (j->error() == QKeychain::NoError || (remove && j->error() == QKeychain::EntryNotFound))
                    completion(Status::Done);
                else
                    completion(Status::Unavailable);
            });
            // Reaching the limit does not stop the job, so a write or removal answered with
            // Unavailable may still take effect afterwards.
            DispatchQueue::main().asyncAfter(limit, [once, completion] {
                if (once->claim() && completion)
                    completion(Status::Unavailable);
            });
            job->start();
        });
    }

    QString m_service;
    std::chrono::milliseconds m_limit;
};

} // namespace

std::shared_ptr<SecretStore> SecretStore::keychain(const QString& service, std::chrono::milliseconds limit)
{
    return std::make_shared<KeychainSecretStore>(service, limit);
}

void InMemorySecretStore::read(const QString& key, ReadCompletion completion)
{
    Status status = Status::Unavailable;
    QByteArray secret;
    {
        std::lock_guard lock(m_mutex);
        if (m_available) {
            const auto it = m_entries.constFind(key);
            status = it == m_entries.cend() ? Status::NotFound : Status::Done;
            if (it != m_entries.cend())
                secret = *it;
        }
    }
    // Posted after the lock is released and with the values found at call time, so a later write
    // does not alter this answer.
    DispatchQueue::main().async([completion, status, secret] { completion(status, secret); });
}

void InMemorySecretStore::write(const QString& key, const QByteArray& secret, WriteCompletion completion)
{
    Status status = Status::Unavailable;
    {
        std::lock_guard lock(m_mutex);
        if (m_available) {
            m_entries.insert(key, secret);
            status = Status::Done;
        }
    }
    if (completion)
        DispatchQueue::main().async([completion, status] { completion(status); });
}

void InMemorySecretStore::remove(const QString& key, WriteCompletion completion)
{
    Status status = Status::Unavailable;
    {
        std::lock_guard lock(m_mutex);
        if (m_available) {
            // An absent key also ends in Done, as in the keychain variant.
            m_entries.remove(key);
            status = Status::Done;
        }
    }
    if (completion)
        DispatchQueue::main().async([completion, status] { completion(status); });
}

void InMemorySecretStore::setAvailable(bool available)
{
    std::lock_guard lock(m_mutex);
    m_available = available;
    // The entries are gone for good: a store made available again starts empty.
    if (!available)
        m_entries.clear();
}

QHash<QString, QByteArray> InMemorySecretStore::entries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}
