#pragma once
// The requests the application sends to the four repair services, one row per method: its name
// on the wire, which service kinds answer it, its argument types, whether it carries a reply
// block, whether it is the initialisation (answered at once, never queued behind a job), and its
// reply values with the failure value of each (what a service answers when it cannot do the job:
// a code the application never reads as success (-1), NO for the picture tests, and empty values
// where a dictionary or a duration is expected).
//
// The client (RepairServiceProtocol), the services (RepairService) and the scripted stand-ins all
// read this one table; a new method is a row here plus its typed call and its job. Decoding is
// strict on both ends: a wrong count or type is refused, never defaulted.
#include "XPCWire.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <vector>

enum class ServiceKind { Video, Image, Audio, Document };

namespace RepairServiceMethods {

// In table order (checked at compile time below).
enum class Method {
    awakeServer,
    terminateService,
    initImageRepairSDKLog,
    repairImage,
    proRepairImage,
    isJpegFileCorrupted,
    isBlackAndWhiteImage,
    initVideoRepairSDKLog,
    videIsGood,
    getVideoInfo,
    getVideoDuration,
    videoTopic,
    picToVideo,
    repairVideo,
    proRepairVideo,
    getVideoMetaData,
    initAudioRepairSDKLog,
    repairAudio,
    proRepairAudio,
    initDocumentRepairSDKLog,
    repairDocument,
    proRepairDucument,
};

// A short list held in place, so that the table is a compile-time constant.
template <class T, std::size_t Capacity>
class FixedList
{
public:
    constexpr FixedList() = default;
    constexpr FixedList(std::initializer_list<T> items)
    {
        for (const T& item : items)
            m_items[m_size++] = item;
    }
    constexpr std::size_t size() const { return m_size; }
    constexpr const T* begin() const { return m_items.data(); }
    constexpr const T* end() const { return m_items.data() + m_size; }
    constexpr const T& operator[](std::size_t i) const { return m_items[i]; }
    std::span<const T> span() const { return {m_items.data(), m_size}; }

private:
    std::array<T, Capacity> m_items{};
    std::size_t m_size = 0;
};

// One value of a reply block: its type, and what a service answers there on failure (a number;
// false and true for Bool; an empty dictionary for Object).
struct ReplyValue
{
    XPCWire::Type type = XPCWire::Type::Int64;
    double failure = 0;
};

struct Row
{
    Method method;
    const char* name;
    unsigned kinds;           // bit per ServiceKind; 0 = every kind
    FixedList<XPCWire::Type, 4> args;
    bool hasReply;
    bool isInitialisation;
    FixedList<ReplyValue, 3> reply;
};

constexpr unsigned kindBit(ServiceKind k)
{
    return 1u << unsigned(k);
}

namespace detail {

constexpr unsigned anyKind = 0;
constexpr unsigned video = kindBit(ServiceKind::Video);
constexpr unsigned image = kindBit(ServiceKind::Image);
constexpr unsigned audio = kindBit(ServiceKind::Audio);
constexpr unsigned document = kindBit(ServiceKind::Document);
constexpr bool withReply = true;
constexpr bool noReply = false;
constexpr bool init = true;
constexpr bool job = false;
// Every string a service is sent is a path; outPath names the result file it writes.
constexpr XPCWire::Type P = XPCWire::Type::Path;
constexpr XPCWire::Type O = XPCWire::Type::OutPath;
constexpr XPCWire::Type B = XPCWire::Type::Bool;
constexpr XPCWire::Type I32 = XPCWire::Type::Int32;
constexpr ReplyValue initCode{XPCWire::Type::Int32, 1};
constexpr ReplyValue code{XPCWire::Type::Int64, -1};
constexpr ReplyValue no{XPCWire::Type::Bool, 0};
constexpr ReplyValue dictionary{XPCWire::Type::Object, 0};
constexpr ReplyValue seconds{XPCWire::Type::Double, 0};
constexpr ReplyValue unreadable{XPCWire::Type::Int64, 0};

using M = Method;

inline constexpr Row table[] = {
    {M::awakeServer, "awakeServer", anyKind, {}, noReply, job, {}},
    {M::terminateService, "terminateService", anyKind, {}, noReply, job, {}},
    {M::initImageRepairSDKLog, "initImageRepairSDKLog:logPath:tempPath:withReply:", image, {P, P, P}, withReply, init, {initCode}},
    {M::repairImage, "repairImage:outPath:withReply:", image, {P, O}, withReply, job, {code}},
    {M::proRepairImage, "proRepairImage:samplePath:outPath:withReply:", image, {P, P, O}, withReply, job, {code}},
    {M::isJpegFileCorrupted, "isJpegFileCorrupted:withReply:", image, {P}, withReply, job, {no}},
    {M::isBlackAndWhiteImage, "isBlackAndWhiteImage:withReply:", image, {P}, withReply, job, {no}},
    {M::initVideoRepairSDKLog, "initVideoRepairSDKLog:filePath:logPath:tempPath:withReply:", video, {P, P, P, P}, withReply, init, {initCode}},
    {M::videIsGood, "videIsGood:isAPPStore:withReply:", video, {P, B}, withReply, job, {code}},
    {M::getVideoInfo, "getVideoInfo:isAPPStore:withReply:", video, {P, B}, withReply, job, {dictionary}},
    {M::getVideoDuration, "getVideoDuration:isAPPStore:withReply:", video, {P, B}, withReply, job, {seconds}},
    {M::videoTopic, "videoTopic:isAPPStore:outDir:len:withReply:", video, {P, B, P, I32}, withReply, job, {code}},
    {M::picToVideo, "picToVideo:isAPPStore:inDir:outPath:withReply:", video, {P, B, P, O}, withReply, job, {code, unreadable, unreadable}},
    {M::repairVideo, "repairVideo:outPath:withReply:", video, {P, O}, withReply, job, {code}},
    {M::proRepairVideo, "proRepairVideo:samplePath:outPath:withReply:", video, {P, P, O}, withReply, job, {code}},
    {M::getVideoMetaData, "getVideoMetaData:isAPPStore:withReply:", video, {P, B}, withReply, job, {code, dictionary}},
    {M::initAudioRepairSDKLog, "initAudioRepairSDKLog:logPath:tempPath:withReply:", audio, {P, P, P}, withReply, init, {initCode}},
    {M::repairAudio, "repairAudio:outPath:withReply:", audio, {P, O}, withReply, job, {code}},
    {M::proRepairAudio, "proRepairAudio:samplePath:outPath:withReply:", audio, {P, P, O}, withReply, job, {code}},
    {M::initDocumentRepairSDKLog, "initDocumentRepairSDKLog:logPath:tempPath:withReply:", document, {P, P, P}, withReply, init, {initCode}},
    {M::repairDocument, "repairDocument:outPath:withReply:", document, {P, O}, withReply, job, {code}},
    {M::proRepairDucument, "proRepairDucument:samplePath:outPath:withReply:", document, {P, P, O}, withReply, job, {code}},
};

constexpr bool rowsInMethodOrder()
{
    for (std::size_t i = 0; i < std::size(table); ++i) {
        if (table[i].method != Method(i))
            return false;
    }
    return true;
}
static_assert(rowsInMethodOrder(), "every Method has its row, in the enum's order");

constexpr bool sameName(const char* a, const char* b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// A service registers its methods by name: two rows of one name would leave one unreachable.
constexpr bool namesUnique()
{
    for (std::size_t i = 0; i < std::size(table); ++i) {
        for (std::size_t j = i + 1; j < std::size(table); ++j) {
            if (sameName(table[i].name, table[j].name))
                return false;
        }
    }
    return true;
}
static_assert(namesUnique(), "every method name is one row");

// A service learns its folders from its one initialisation, which answers with a code.
constexpr bool oneInitialisationPerKind()
{
    for (unsigned kind = 0; kind <= unsigned(ServiceKind::Document); ++kind) {
        int count = 0;
        for (const Row& r : table) {
            if (r.isInitialisation && (r.kinds & kindBit(ServiceKind(kind))) != 0 && r.hasReply && r.reply.size() == 1)
                ++count;
        }
        if (count != 1)
            return false;
    }
    return true;
}
static_assert(oneInitialisationPerKind(), "every kind has exactly one initialisation");

// Failure values must decode by their own types, or the application would read a failure as no
// reply at all.
constexpr bool failuresFitTheirTypes()
{
    for (const Row& r : table) {
        if (r.hasReply == (r.reply.size() == 0))
            return false;
        for (const ReplyValue& v : r.reply) {
            const bool whole = v.failure == double(static_cast<long long>(v.failure));
            if (v.type == XPCWire::Type::Bool && v.failure != 0 && v.failure != 1)
                return false;
            if ((v.type == XPCWire::Type::Int32 || v.type == XPCWire::Type::Int64) && !whole)
                return false;
            if (v.type == XPCWire::Type::String || v.type == XPCWire::Type::Path || v.type == XPCWire::Type::OutPath)
                return false;
        }
    }
    return true;
}
static_assert(failuresFitTheirTypes(), "failure replies decode by their reply types");

} // namespace detail

inline constexpr std::span<const Row> rows{detail::table};

constexpr const Row& row(Method method)
{
    return detail::table[std::size_t(method)];
}

inline QString name(Method method)
{
    return QString::fromLatin1(row(method).name);
}

constexpr bool answeredBy(const Row& r, ServiceKind kind)
{
    return r.kinds == detail::anyKind || (r.kinds & kindBit(kind)) != 0;
}

inline std::vector<XPCWire::Type> replyTypes(const Row& r)
{
    std::vector<XPCWire::Type> types;
    for (const ReplyValue& v : r.reply)
        types.push_back(v.type);
    return types;
}

inline bool replyMatches(const Row& r, const QJsonArray& values)
{
    return XPCWire::valuesMatch(replyTypes(r), values);
}

inline QJsonArray failureReply(const Row& r)
{
    QJsonArray values;
    for (const ReplyValue& v : r.reply) {
        switch (v.type) {
        case XPCWire::Type::Bool: values.append(v.failure != 0); break;
        case XPCWire::Type::Object: values.append(QJsonObject()); break;
        case XPCWire::Type::Int32:
        case XPCWire::Type::Int64: values.append(qint64(v.failure)); break;
        case XPCWire::Type::Double: values.append(v.failure); break;
        case XPCWire::Type::String:
        case XPCWire::Type::Path:
        case XPCWire::Type::OutPath: values.append(QString()); break;
        }
    }
    return values;
}

// "VideoRepairService" and so on; false for any other name.
inline bool kindForServiceName(const QString& serviceName, ServiceKind* kind)
{
    static constexpr struct {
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

} // namespace RepairServiceMethods
