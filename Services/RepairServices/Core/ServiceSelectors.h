#pragma once
// The requests a repair service answers, one row per selector: which service kinds know it, the
// exact argument types, whether the request carries a reply block, and the reply a job gives
// when it cannot do its work. Decoding is strict: a wrong count or type is refused, never
// defaulted.
#include <QJsonArray>
#include <QString>

#include <vector>

enum class ServiceKind { Video, Image, Audio, Document };

namespace ServiceSelectors {

enum class ArgType { String, Bool, Int32 };

struct Selector
{
    QString name;
    unsigned kinds = 0;          // bit per ServiceKind; 0 = every kind
    std::vector<ArgType> args;
    bool hasReply = false;
    bool isInitialisation = false; // answered on the reader thread, never queued behind a job
    QJsonArray failureReply;     // what a job answers when it cannot do its work
};

// The row for name if the kind answers it, else nullptr.
const Selector* find(const QString& name, ServiceKind kind);
bool argumentsMatch(const Selector& selector, const QJsonArray& args);

// "VideoRepairService" and so on; false for any other name.
bool kindForServiceName(const QString& serviceName, ServiceKind* kind);

} // namespace ServiceSelectors
