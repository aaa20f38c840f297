#pragma once
// Shared core of the four repair services. Each main() names its service and hands over to
// runRepairService().
//
// The application hands the service its end of the connection as descriptor 3 (wire format: a
// 4-byte big-endian length, then one JSON object). A reader thread decodes every request
// strictly against the service's selector table; an unknown selector, another kind's, or wrong
// arguments get an error reply and the service stays up; a frame over 16 MiB, bad JSON or a
// request without method and args closes the connection. Initialisation is answered on the reader
// thread; repairs and probes run one at a time on a worker thread, so an initialisation is
// answered while a long job runs. Replies are written under one lock, each at most once.
// When the connection closes the process ends at once, whatever job is under way: no service
// outlives the application that started it.
#include "ServiceSelectors.h"

#include <QJsonArray>
#include <QString>

#include <functional>
#include <memory>

class QJsonObject;

class RepairService
{
public:
    // Computes a job's reply on the worker thread; must answer the selector's reply types.
    using Job = std::function<QJsonArray(const RepairService& service, const QJsonArray& args)>;

    RepairService(ServiceKind kind, const QString& serviceName);
    ~RepairService();
    RepairService(const RepairService&) = delete;
    RepairService& operator=(const RepairService&) = delete;

    // Replaces the failure answer of one selector of this kind.
    void setJob(const QString& selector, Job job);

    // Serves fd until the application closes it (0) or breaks the protocol (1); 2 at once when
    // fd is not open.
    int serve(int fd);

    // What the last initialisation handed over; empty before.
    QString temporaryFolder() const;
    QString logFolder() const;
    QString resourceFolder() const;

    struct Private;

private:
    std::unique_ptr<Private> d;
};

int runRepairService(int argc, char* argv[], const char* serviceName);
// As above, with configure(service) run first, before any request is read: a service sets its
// jobs there.
int runRepairService(int argc, char* argv[], const char* serviceName,
                     const std::function<void(RepairService&)>& configure);
