/*
 * Decides which requests a service of a given kind answers and whether their arguments have the
 * right shape. Everything rests on one constant table with a row per selector: the kinds it
 * belongs to, its argument types, two flags and a failure reply. A service name is turned into a
 * kind, find() uses that kind to pick a row, and argumentsMatch() holds a decoded JSON array
 * against that row. Nothing here changes after the table is built.
 */
#include "ServiceSelectors.h"

#include <QJsonObject>

#include <cmath>
#include <limits>

namespace ServiceSelectors {

namespace {

// Gives each kind its own bit so that a row can name several. The result is never 0, so no single
// kind can be mistaken for anyKind.
constexpr unsigned bit(ServiceKind k)
{
    return 1u << unsigned(k);
}

// An empty mask stands for every kind, so find() has to test for it before the bitwise test, which
// 0 would always fail.
constexpr unsigned anyKind = 0;
constexpr unsigned video = bit(ServiceKind::Video);
constexpr unsigned image = bit(ServiceKind::Image);
constexpr unsigned audio = bit(ServiceKind::Audio);
constexpr unsigned document = bit(ServiceKind::Document);

using A = ArgType;

// Built on the first call and kept until the process ends, so pointers into it stay valid. In rows
// ending in withReply: that last part takes no argument: "repairImage:outPath:withReply:" has
// three colons and two types. The first flag is true in just those rows, the second in the four
// init rows, whose failure code is 1 rather than -1.
const std::vector<Selector>& table()
{
    // Failure replies: a code the application never reads as success (-1), NO for the picture
    // tests, and empty values where a dictionary or a duration is expected.
    static const std::vector<Selector> rows = {
        {"awakeServer", anyKind, {}, false, false, {}},
        {"terminateService", anyKind, {}, false, false, {}},
        {"initImageRepairSDKLog:logPath:tempPath:withReply:", image, {A::String, A::String, A::String}, true, true, {1}},
        {"repairImage:outPath:withReply:", image, {A::String, A::String}, true, false, {-1}},
        {"proRepairImage:samplePath:outPath:withReply:", image, {A::String, A::String, A::String}, true, false, {-1}},
        {"isJpegFileCorrupted:withReply:", image, {A::String}, true, false, {false}},
        {"isBlackAndWhiteImage:withReply:", image, {A::String}, true, false, {false}},
        {"initVideoRepairSDKLog:filePath:logPath:tempPath:withReply:", video, {A::String, A::String, A::String, A::String}, true, true, {1}},
        {"videIsGood:isAPPStore:withReply:", video, {A::String, A::Bool}, true, false, {-1}},
        {"getVideoInfo:isAPPStore:withReply:", video, {A::String, A::Bool}, true, false, {QJsonObject()}},
        {"getVideoDuration:isAPPStore:withReply:", video, {A::String, A::Bool}, true, false, {0.0}},
        {"videoTopic:isAPPStore:outDir:len:withReply:", video, {A::String, A::Bool, A::String, A::Int32}, true, false, {-1}},
        {"picToVideo:isAPPStore:inDir:outPath:withReply:", video, {A::String, A::Bool, A::String, A::String}, true, false, {-1, 0, 0}},
        {"repairVideo:outPath:withReply:", video, {A::String, A::String}, true, false, {-1}},
        {"proRepairVideo:samplePath:outPath:withReply:", video, {A::String, A::String, A::String}, true, false, {-1}},
        {"getVideoMetaData:isAPPStore:withReply:", video, {A::String, A::Bool}, true, false, {-1, QJsonObject()}},
        {"initAudioRepairSDKLog:logPath:tempPath:withReply:", audio, {A::String, A::String, A::String}, true, true, {1}},
        {"repairAudio:outPath:withReply:", audio, {A::String, A::String}, true, false, {-1}},
        {"proRepairAudio:samplePath:outPath:withReply:", audio, {A::String, A::String, A::String}, true, false, {-1}},
        {"initDocumentRepairSDKLog:logPath:tempPath:withReply:", document, {A::String, A::String, A::String}, true, true, {1}},
        {"repairDocument:outPath:withReply:", document, {A::String, A::String}, true, false, {-1}},
        {"proRepairDucument:samplePath:outPath:withReply:", document, {A::String, A::String, A::String}, true, false, {-1}},
    };
    return rows;
}

// JSON has a single number type, so whole numbers are told apart by value: 3.0 passes, 3.5 and
// 2147483648 do not. Both limits are exact as doubles, so the comparison does not round.
bool isInt32(const QJsonValue& v)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    return std::isfinite(d) && std::trunc(d) == d && d >= double(std::numeric_limits<qint32>::min())
        && d <= double(std::numeric_limits<qint32>::max());
}

} // namespace

// Gives nullptr both for an unknown name and for one of another kind, so a caller cannot tell the
// two apart.
const Selector* find(const QString& name, ServiceKind kind)
{
    for (const Selector& s : table()) {
        // Names are compared character for character, odd spellings included, and the first match
        // settles the answer, so a second row with the same name would never be reached.
        if (s.name == name)
            return (s.kinds == anyKind || (s.kinds & bit(kind))) ? &s : nullptr;
    }
    return nullptr;
}

bool argumentsMatch(const Selector& selector, const QJsonArray& args)
{
    // Must come first: the loop indexes the row's types by the position in args.
    if (args.size() != qsizetype(selector.args.size()))
        return false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QJsonValue v = args.at(i);
        // Nothing is converted: a null is no String, and 0 or 1 is no Bool. An empty string
        // passes, as contents are not looked at. There is no default, so a new ArgType without a
        // case would be accepted unchecked.
        switch (selector.args[size_t(i)]) {
        case ArgType::String:
            if (!v.isString())
                return false;
            break;
        case ArgType::Bool:
            if (!v.isBool())
                return false;
            break;
        case ArgType::Int32:
            if (!isInt32(v))
                return false;
            break;
        }
    }
    return true;
}

// Writes *kind only when it returns true; on false the caller's variable is left as it was and
// must not be read if uninitialised.
bool kindForServiceName(const QString& serviceName, ServiceKind* kind)
{
    static const struct {
        const char* name;
        ServiceKind kind;
    } names[] = {
        {"VideoRepairService", ServiceKind::Video},
        {"ImageRepairService", ServiceKind::Image},
        {"AudioRepairService", ServiceKind::Audio},
        {"DocumentRepairService", ServiceKind::Document},
    };
    for (const auto& n : names) {
        if (serviceName == QLatin1String(n.name)) {
            *kind = n.kind;
            return true;
        }
    }
    return false;
}

} // namespace ServiceSelectors
