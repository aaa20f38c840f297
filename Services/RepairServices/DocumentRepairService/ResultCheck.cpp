#include "ResultCheck.h"

#include "QeRepairReportSDK.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace ResultCheck {

namespace {

// A whole document is worth a longer look than the five seconds a health report gets.
constexpr uint32_t kAnalysisBudgetMs = 60000;
constexpr size_t kMaxReportBytes = 16 * 1024 * 1024;

// The analyzer tells formats by extension and the partial file has none: it reads the partial
// through a link named with the document's extension. The name begins as SafeOutput names its
// partials, with this process's id, so a link left by a killed service is cleared as they are.
class ExtensionLink
{
public:
    ExtensionLink(const QString& target, const QString& folder, const QString& extension)
    {
        for (int attempt = 0; attempt < 16 && m_path.isEmpty(); ++attempt) {
            const QString path = QStringLiteral("%1/mq-partial-%2-check%3-%4.%5")
                                     .arg(folder)
                                     .arg(::getpid())
                                     .arg(attempt)
                                     .arg(reinterpret_cast<quintptr>(this), 0, 16)
                                     .arg(extension);
            if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0)
                m_path = path;
        }
    }
    ~ExtensionLink()
    {
        if (!m_path.isEmpty())
            ::unlink(QFile::encodeName(m_path).constData());
    }
    ExtensionLink(const ExtensionLink&) = delete;
    ExtensionLink& operator=(const ExtensionLink&) = delete;

    QString path() const { return m_path; }

private:
    QString m_path;
};

} // namespace

bool analyzerPasses(const QString& path, const QString& extension, const QString& temporaryFolder, QString* reason)
{
    const ExtensionLink link(path, temporaryFolder, extension.toLower());
    if (link.path().isEmpty()) {
        *reason = QStringLiteral("cannot name the result for the analyzer");
        return false;
    }
    qe_repair_report_options options{};
    options.structSize = sizeof options;
    options.timeoutMs = kAnalysisBudgetMs;
    const QByteArray native = QFile::encodeName(link.path());
    std::vector<char> report(64 * 1024);
    size_t required = 0;
    int32_t result = qe_repair_report_analyze(native.constData(), &options, report.data(), report.size(), &required);
    if (result == QE_REPAIR_REPORT_BUFFER_TOO_SMALL && required <= kMaxReportBytes) {
        report.resize(required);
        result = qe_repair_report_analyze(native.constData(), &options, report.data(), report.size(), &required);
    }
    if (result == QE_REPAIR_REPORT_UNSUPPORTED) {
        qInfo().noquote() << "the analyzer has no check for" << extension << "files";
        return true;
    }
    if (result != QE_REPAIR_REPORT_OK) {
        *reason = QStringLiteral("the analyzer cannot read the result (%1)").arg(result);
        return false;
    }
    const QJsonObject json = QJsonDocument::fromJson(QByteArray(report.data())).object();
    const QJsonValue issues = json.value(QStringLiteral("issues"));
    if (!issues.isArray()) {
        *reason = QStringLiteral("the analyzer's report has no list of issues");
        return false;
    }
    QStringList faults;
    for (const QJsonValue& issue : issues.toArray()) {
        const QString dimension = issue.toObject().value(QStringLiteral("dimension")).toString();
        if (dimension == QLatin1String("header") || dimension == QLatin1String("structure"))
            faults << issue.toObject().value(QStringLiteral("code")).toString();
        else
            qInfo().noquote() << "the result still shows" << issue.toObject().value(QStringLiteral("code")).toString();
    }
    if (!faults.isEmpty()) {
        *reason = QStringLiteral("the analyzer finds %1 in the result").arg(faults.join(QStringLiteral(", ")));
        return false;
    }
    return true;
}

bool archiveReadsBack(const QString& path, QString* reason)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive) {
        *reason = QStringLiteral("libzip cannot open the result (error %1)").arg(error);
        return false;
    }
    const std::unique_ptr<zip_t, int (*)(zip_t*)> closer(archive, zip_close);
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    std::vector<char> buffer(1 << 16);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (!file) {
            *reason = QStringLiteral("part %1 of the result does not open").arg(i);
            return false;
        }
        // libzip compares the CRC when a read reaches the end of the part.
        zip_int64_t n = 0;
        while ((n = zip_fread(file, buffer.data(), buffer.size())) > 0) {
        }
        zip_fclose(file);
        if (n < 0) {
            *reason = QStringLiteral("part %1 of the result does not read back").arg(i);
            return false;
        }
    }
    return true;
}

} // namespace ResultCheck
