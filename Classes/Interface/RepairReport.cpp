/*
 * Turns a file path into a damage result in two stages: the analyzer's C function writes a JSON
 * report into a buffer that grows on demand, then a parser checks the report and keeps the
 * percentage, a few issue codes and a completeness flag. The path-only analyzeFileAtPath chains
 * both stages with the default options, and the first stage to fail ends the chain with its own
 * error. Failures go through fail(), so a caller reads the same error shape whichever stage
 * stopped. The only shared state is the atomic pointer that can replace the linked library call.
 */
#include "Interface/RepairReport.h"

#include <atomic>
#include <cmath>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QStringEncoder>

#include "Interface/RepairReportAnalysisResult.h"
// The library's C header, from the include folder the QeRepairReport target gives its users.
#include "QeRepairReportSDK.h"

namespace {

constexpr size_t kInitialCapacity = 65536;
constexpr size_t kMaxCapacity = 67108864; // 64 MiB: no report is larger

// Null selects the linked function. Atomic, because an analysis on one thread may read it while
// another thread installs a fake.
std::atomic<RepairReport::AnalyzeFunction> s_fakeFunction{nullptr};

const QString kSdkResult = QStringLiteral("sdkResult");

// The info map replaces userInfo even when it is empty, so details of an earlier failure do not
// linger in a reused error object.
void fail(AppError* error, qint64 code, const QString& message, const QVariantMap& info = {})
{
    if (!error)
        return;
    error->domain = RepairReport::errorDomain();
    error->code = code;
    error->message = message;
    error->userInfo = info;
}

// Strict decoding, where a plain conversion would quietly put replacement characters for bad
// bytes. Stateless makes a character cut off at the end an error too, instead of being held back
// for a next chunk.
std::optional<QString> decodeUtf8(const char* data, qsizetype size)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy proxy and the conversion runs on assignment to QString, so
    // hasError() has an answer only after this line; with auto it would be asked too early.
    QString text = decoder.decode(QByteArrayView(data, size));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

QString RepairReport::errorDomain()
{
    return QStringLiteral("com.quennard.Mendcraft.RepairReport");
}

RepairReportOptions RepairReport::defaultOptions()
{
    return RepairReportOptions{5000, 3, 5, 0};
}

RepairReport::AnalyzeFunction RepairReport::analyzeFunction()
{
    if (AnalyzeFunction fake = s_fakeFunction.load())
        return fake;
    return &qe_repair_report_analyze; // from libQeRepairReport.so, linked by the application
}

void RepairReport::setAnalyzeFunction(AnalyzeFunction function)
{
    s_fakeFunction = function;
}

// Error codes: 1 bad path or argument, 2 no such file, 3 unsupported format, 4 report too large, 5
// read failure, 6 unusable response, 7 any other library result.
std::optional<QString> RepairReport::analyzeFileAtPath(const QString& path,
                                                       const RepairReportOptions& options,
                                                       AppError* error)
{
    if (path.isEmpty()) {
        fail(error, 1, QStringLiteral("The file path must not be empty."));
        return std::nullopt;
    }
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const QByteArray utf8 = encoder.encode(path);
    // An unpaired surrogate makes the encoder report an error. An embedded zero must be refused
    // because the C side would stop at it and open another path: "a.mp4", a zero and "x" would
    // arrive as "a.mp4".
    if (encoder.hasError() || utf8.isEmpty() || utf8.contains('\0')) {
        fail(error, 1, QStringLiteral("The file path is not valid UTF-8."));
        return std::nullopt;
    }

    qe_repair_report_options record{};
    record.structSize = sizeof(qe_repair_report_options);
    record.timeoutMs = options.timeoutMs;
    record.samplePoints = options.samplePoints;
    record.framesPerSample = options.framesPerSample;
    record.reserved = options.reserved;

    // Fetched once before the loop, so the retries of one analysis use the same function even if
    // the setter runs meanwhile.
    const AnalyzeFunction analyze = analyzeFunction();
    size_t capacity = kInitialCapacity;
    for (;;) {
        std::vector<char> buffer(capacity, 0);
        // Reset for each attempt: a call that reports no size leaves 0, which both the retry test
        // and the success test below reject.
        size_t required = 0;
        const int32_t result = analyze ? analyze(utf8.constData(), &record, buffer.data(),
                                                 capacity, &required)
                                       : -1;
        switch (result) {
        case QE_REPAIR_REPORT_BUFFER_TOO_SMALL:
            // Each retry asks for more than the last one, and none beyond 64 MiB, so this ends.
            if (capacity < required && required <= kMaxCapacity) {
                // At least doubles, up to the limit, to leave room if the report grows between
                // calls. From 65536, a need of 70000 gives 131072 and a need of 200000 gives
                // 200000.
                capacity = std::max(required, std::min(2 * capacity, kMaxCapacity));
                continue;
            }
            fail(error, 4,
                 QString::asprintf("The repair report requires %zu bytes, exceeding the supported "
                                   "buffer size.", required),
                 {{QStringLiteral("requiredSize"), QVariant::fromValue<quint64>(required)}});
            return std::nullopt;
        case QE_REPAIR_REPORT_OK: {
            // The size includes the terminating zero: a text of 10 bytes has required 11 and its
            // zero at buffer[10]. The tests must keep this order, since 0 - 1 would wrap around
            // and the index has to be in range before it is read.
            if (required >= 1 && required - 1 < capacity && buffer[required - 1] == '\0') {
                auto text = decodeUtf8(buffer.data(), qsizetype(required - 1));
                if (text)
                    return text;
                fail(error, 6, QStringLiteral("The repair report SDK returned invalid UTF-8."));
                return std::nullopt;
            }
            fail(error, 6, QStringLiteral("The repair report SDK returned an invalid response."));
            return std::nullopt;
        }
        case QE_REPAIR_REPORT_INVALID_ARGUMENT:
            fail(error, 1, QStringLiteral("The repair report argument is invalid."),
                 {{kSdkResult, qint32(result)}});
            return std::nullopt;
        case QE_REPAIR_REPORT_NOT_A_FILE:
            fail(error, 2, QStringLiteral("The file to analyze does not exist."),
                 {{kSdkResult, qint32(result)}});
            return std::nullopt;
        case QE_REPAIR_REPORT_UNSUPPORTED:
            fail(error, 3, QStringLiteral("The file format is not supported."),
                 {{kSdkResult, qint32(result)}});
            return std::nullopt;
        case QE_REPAIR_REPORT_READ_FAILED:
            fail(error, 5, QStringLiteral("The repair report SDK could not read the file."),
                 {{kSdkResult, qint32(result)}});
            return std::nullopt;
        default:
            fail(error, 7, QString::asprintf("The repair report SDK failed with result: %d.", result),
                 {{kSdkResult, qint32(result)}});
            return std::nullopt;
        }
    }
}

std::optional<QString> RepairReport::JSONStringByAnalyzingFileAtPath(const QString& path,
                                                                     AppError* error)
{
    return analyzeFileAtPath(path, defaultOptions(), error);
}

// Strict about damagePercent and the issues array, lenient about single issues: a malformed entry
// is skipped and does not fail the report.
std::shared_ptr<RepairReportAnalysisResult>
RepairReport::analysisResultFromJSONString(const QString& json, AppError* error)
{
    if (json.isEmpty()) {
        fail(error, 1, QStringLiteral("The repair report JSON must not be empty."));
        return nullptr;
    }
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const QByteArray utf8 = encoder.encode(json);
    if (encoder.hasError()) {
        fail(error, 1, QStringLiteral("The repair report JSON is not valid UTF-8."));
        return nullptr;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(utf8, &parseError);
    // Covers both text that is not JSON and valid JSON with another root, such as an array; only
    // the first has a parser message to pass on.
    if (!doc.isObject()) {
        QVariantMap info;
        if (parseError.error != QJsonParseError::NoError)
            info.insert(QStringLiteral("NSUnderlyingError"), parseError.errorString());
        fail(error, 6, QStringLiteral("The repair report JSON root must be an object."), info);
        return nullptr;
    }
    const QJsonObject root = doc.object();
    const QJsonValue percentValue = root.value(QStringLiteral("damagePercent"));
    // JSON true and false count as 1 and 0. A string such as "12" is refused, as is a missing key,
    // which reads as undefined.
    if (!percentValue.isDouble() && !percentValue.isBool()) {
        fail(error, 6, QStringLiteral("The repair report JSON must contain a numeric damagePercent."));
        return nullptr;
    }
    // Range and wholeness are checked on the floating value: converting a huge or negative number
    // to an unsigned integer first would be undefined.
    const double percent = percentValue.isBool() ? (percentValue.toBool() ? 1.0 : 0.0)
                                                 : percentValue.toDouble();
    // Phrased as "not inside the range" so that NaN, which fails every comparison, is refused as
    // well. 100.0 passes; 12.5 differs from its floor 12 and does not.
    if (!(percent >= 0.0 && percent <= 100.0) || percent != std::floor(percent)) {
        fail(error, 6, QStringLiteral("The repair report damagePercent must be an integer from 0 to 100."),
             {{QStringLiteral("damagePercent"), percentValue.toVariant()}});
        return nullptr;
    }
    const QJsonValue issuesValue = root.value(QStringLiteral("issues"));
    if (!issuesValue.isArray()) {
        fail(error, 6, QStringLiteral("The repair report JSON must contain an issues array."));
        return nullptr;
    }
    const QJsonArray issues = issuesValue.toArray();
    QStringList codes;
    // The limit counts entries looked at, not codes found: if the first of four issues has no
    // code, the result holds two codes and the fourth is never read. Duplicates and unknown codes
    // are kept as they are.
    for (qsizetype i = 0; i < std::min<qsizetype>(3, issues.size()); ++i) {
        const QJsonValue issue = issues.at(i);
        if (!issue.isObject())
            continue;
        const QJsonValue code = issue.toObject().value(QStringLiteral("code"));
        if (code.isString() && !code.toString().isEmpty())
            codes.append(code.toString());
    }
    // A report cut short by the analysis budget says so in "analysis"; older reports and complete
    // ones have no such key. Any other shape of it is ignored, as the report's other keys are.
    const QJsonValue analysis = root.value(QStringLiteral("analysis"));
    const bool partial = analysis.isObject() &&
                         analysis.toObject().value(QStringLiteral("status")).toString() == QLatin1String("partial");
    return std::make_shared<RepairReportAnalysisResult>(quint64(percent), codes, !partial);
}

std::shared_ptr<RepairReportAnalysisResult> RepairReport::analyzeFileAtPath(const QString& path,
                                                                            AppError* error)
{
    const auto json = JSONStringByAnalyzingFileAtPath(path, error);
    if (!json)
        return nullptr;
    return analysisResultFromJSONString(*json, error);
}

// The third constructor argument is left at its default, so this result reports itself as fully
// checked.
std::shared_ptr<RepairReportAnalysisResult> RepairReport::fallbackResult()
{
    return std::make_shared<RepairReportAnalysisResult>(30, QStringList());
}
