/*
 * Checks a finished document in three independent ways, each opening the file afresh and returning
 * false with a message in reason at a fault. analyzerPasses hands the file to the report analyzer
 * under a temporary link and judges the JSON that comes back. archiveReadsBack reads the data of
 * every archive entry, while packageConsistent compares names, content types and relationships.
 * They share no state and need no order among them.
 */
#include "ResultCheck.h"

#include "PackageXml.h"
#include "QeRepairReportSDK.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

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
    // Each failed attempt tries a new name, up to 16; if all fail, the path stays empty and the
    // caller must test for that. A relative target would be resolved from folder, where the link
    // stands.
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
    // A copy would unlink the same path too, perhaps while the first object still needs it.
    ExtensionLink(const ExtensionLink&) = delete;
    ExtensionLink& operator=(const ExtensionLink&) = delete;

    QString path() const { return m_path; }

private:
    QString m_path;
};

} // namespace

bool analyzerPasses(const QString& path, const QString& extension, const QString& temporaryFolder, QString* reason)
{
    // Must outlive both analyzer calls; the destructor removes the link on every return.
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
    // A report needing 200000 bytes fails the first call, resizes the buffer to that and is asked
    // for once more. Above 16 MiB there is no second call, and the too-small code is refused
    // below.
    if (result == QE_REPAIR_REPORT_BUFFER_TOO_SMALL && required <= kMaxReportBytes) {
        report.resize(required);
        result = qe_repair_report_analyze(native.constData(), &options, report.data(), report.size(), &required);
    }
    // Tested before the general failure, which would otherwise refuse the document.
    if (result == QE_REPAIR_REPORT_UNSUPPORTED) {
        qInfo().noquote() << "the analyzer has no check for" << extension << "files";
        return true;
    }
    if (result != QE_REPAIR_REPORT_OK) {
        *reason = QStringLiteral("the analyzer cannot read the result (%1)").arg(result);
        return false;
    }
    // Text that is not valid JSON yields an empty object, so it is refused below for its missing
    // list instead of passing as free of issues.
    const QJsonObject json = QJsonDocument::fromJson(QByteArray(report.data())).object();
    const QJsonValue issues = json.value(QStringLiteral("issues"));
    if (!issues.isArray()) {
        *reason = QStringLiteral("the analyzer's report has no list of issues");
        return false;
    }
    QStringList faults;
    for (const QJsonValue& issue : issues.toArray()) {
        const QString dimension = issue.toObject().value(QStringLiteral("dimension")).toString();
        // An issue of another dimension, or of none, is only logged. A fault without a code still
        // adds an empty string, so it counts.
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
        // The loop ends with 0 at the end of the part or a negative number on an error, so n is
        // declared outside it.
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

bool packageConsistent(const QString& path, QString* reason)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive) {
        *reason = QStringLiteral("libzip cannot open the result (error %1)").arg(error);
        return false;
    }
    const std::unique_ptr<zip_t, int (*)(zip_t*)> closer(archive, zip_close);
    // Gives an entry's whole content, or an empty array if it cannot be examined or opened, is
    // over 64 MiB or reads short. The size is tested before a buffer is allocated from it.
    const auto read = [&](zip_int64_t index) {
        zip_stat_t st;
        zip_stat_init(&st);
        QByteArray data;
        // Package XML is small; anything larger is no list this check could read.
        if (zip_stat_index(archive, zip_uint64_t(index), 0, &st) != 0 || st.size > 64u * 1024 * 1024)
            return data;
        data.resize(qsizetype(st.size));
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(index), 0);
        const zip_int64_t n = file ? zip_fread(file, data.data(), st.size) : -1;
        if (file)
            zip_fclose(file);
        return n == zip_int64_t(st.size) ? data : QByteArray();
    };
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    QStringList names;
    QSet<QString> present;
    // A pass of its own, since a relationship may point to a part stored later. names keeps
    // archive order, so its positions match entry indexes; present holds keys, so lookups must go
    // through PackageXml::key too.
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(zip_get_name(archive, zip_uint64_t(i), 0));
        names << name;
        present.insert(PackageXml::key(name));
    }
    const zip_int64_t typesIndex = zip_name_locate(archive, PackageXml::kContentTypesName, 0);
    if (typesIndex < 0)
        return true;
    const PackageXml::ContentTypes types = PackageXml::readContentTypes(PackageXml::decode(read(typesIndex)));
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString& name = names[qsizetype(i)];
        if (name.endsWith(QLatin1Char('/')) || i == typesIndex)
            continue;
        if (types.typeOf(name).isEmpty()) {
            *reason = QStringLiteral("the part %1 has no content type").arg(name);
            return false;
        }
        const QString source = PackageXml::sourceOfRelationships(name);
        // Null and empty differ: null skips a name that is no relationships part, while an empty
        // source only drops the test for the described part and still has its targets checked.
        if (source.isNull())
            continue;
        if (!source.isEmpty() && !present.contains(PackageXml::key(source))) {
            *reason = QStringLiteral("%1 describes a part that is not there").arg(name);
            return false;
        }
        for (const PackageXml::Relationship& r : PackageXml::readRelationships(PackageXml::decode(read(i)))) {
            // An external target lies outside the package, so its absence from the archive proves
            // nothing.
            if (r.external)
                continue;
            const QString target = PackageXml::resolve(source, r.target);
            if (target.isEmpty() || !present.contains(PackageXml::key(target))) {
                *reason = QStringLiteral("%1 names %2, which is not there").arg(name, r.target);
                return false;
            }
        }
    }
    return true;
}

} // namespace ResultCheck
