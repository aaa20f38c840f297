#pragma once
// Shared core of the four repair services. Each main() names its service, sets its jobs and
// hands over to runRepairService().
//
// The service serves the application through XPCListener on descriptor 3, answering the methods
// of its kind in RepairServiceMethods' table, decoded strictly against their rows: another
// kind's method or an unknown one gets "unknown method", wrong arguments "invalid arguments", and
// the service stays up; a malformed frame closes the connection. Initialisation is answered on
// the reader thread; repairs and probes run one at a time on the listener's worker thread, so an
// initialisation is answered while a long job runs.
// When the connection closes the process ends at once, whatever job is under way: no service
// outlives the application that started it.
#include "RepairServiceMethods.h"

#include <QJsonArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>

class RepairService
{
public:
    // Computes a job's reply on the worker thread; must answer its row's reply types.
    using Job = std::function<QJsonArray(const RepairService& service, const QJsonArray& args)>;

    RepairService(ServiceKind kind, const QString& serviceName);
    ~RepairService();
    RepairService(const RepairService&) = delete;
    RepairService& operator=(const RepairService&) = delete;

    // Replaces the failure answer of one method of this kind.
    void setJob(RepairServiceMethods::Method method, Job job);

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

// What every service answers for an output path that names no file it may make.
constexpr int kNotWritable = -3;

// The largest single block libav may allocate in a service process.
constexpr size_t kMaxLibavAllocation = size_t(256) << 20;

int runRepairService(int argc, char* argv[], const char* serviceName);
// As above, with configure(service) run first, before any request is read: a service sets its
// jobs there.
int runRepairService(int argc, char* argv[], const char* serviceName,
                     const std::function<void(RepairService&)>& configure);
