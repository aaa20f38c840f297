#include "Manager/GA/GABuriedManager.h"

#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QSet>
#include <QScreen>
#include <QSysInfo>
#include <QWidget>
#include <QtDebug>

#include <QeDataAnalysis/VyGALogManager.h>

#include "Bundle.h"
#include "Manager/GA/FirstLaunchRetention.h"
#include "Manager/RegisterManager/RegisterManager.h"
#include "UserDefaults.h"
#include "Utilities/InfoPlistModel.h"
#include "Utilities/Utilities.h"

#include <thread>
#include <unistd.h>

namespace {
const QString kCoreFuncEvent = QStringLiteral("CoreFuncEvent");
const QString kEvent = QStringLiteral("event");

double nowSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// A missing value is written as the formatter writes nothing: "(null)".
QString orNull(const QString& value)
{
    return value.isNull() ? QStringLiteral("(null)") : value;
}

QString firstLine(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString line = QString::fromUtf8(file.readLine(4096)).trimmed();
    return line.isEmpty() ? QString() : line;
}

// /proc/cpuinfo: the processor's name and the number of distinct physical cores.
struct CpuInfo
{
    QString name;
    int physicalCores = 0;
};

CpuInfo readCpuInfo()
{
    CpuInfo info;
    QFile file(QStringLiteral("/proc/cpuinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return info;
    QSet<QString> cores;
    QString physicalId;
    // The file is a few kilobytes per processor; the cap keeps a strange one from being read whole.
    // /proc files report size 0, so atEnd() is true at once: read until a read returns nothing.
    for (int lines = 0; lines < 100000; ++lines) {
        const QByteArray raw = file.readLine(4096);
        if (raw.isEmpty())
            break;
        const QString line = QString::fromUtf8(raw);
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString key = line.left(colon).trimmed();
        const QString value = line.mid(colon + 1).trimmed();
        if (key == QLatin1String("model name") && info.name.isNull())
            info.name = value;
        else if (key == QLatin1String("physical id"))
            physicalId = value;
        else if (key == QLatin1String("core id"))
            cores.insert(physicalId + QLatin1Char('/') + value);
    }
    info.physicalCores = int(cores.size());
    return info;
}

quint64 physicalMemoryBytes()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return quint64(pages) * quint64(pageSize);
}
} // namespace

GABuriedManager& GABuriedManager::defaultManager()
{
    static GABuriedManager manager;
    return manager;
}

GABuriedManager::GABuriedManager()
    : m_repairErrorCode(QLatin1String("")), m_proRepairErrorCode(QLatin1String(""))
{
}

QString GABuriedManager::repairErrorCode() const
{
    std::lock_guard lock(m_mutex);
    return m_repairErrorCode;
}

void GABuriedManager::setRepairErrorCode(const QString& value)
{
    std::lock_guard lock(m_mutex);
    m_repairErrorCode = value;
}

QString GABuriedManager::proRepairErrorCode() const
{
    std::lock_guard lock(m_mutex);
    return m_proRepairErrorCode;
}

void GABuriedManager::setProRepairErrorCode(const QString& value)
{
    std::lock_guard lock(m_mutex);
    m_proRepairErrorCode = value;
}

void GABuriedManager::storeName(const QString& name)
{
    std::lock_guard lock(m_mutex);
    m_coreFuncName = name;
}

QString GABuriedManager::coreFuncName()
{
    if (Utilities::currentNavigationType() == 2)
        return QStringLiteral("Other");
    QString name;
    switch (Utilities::currentFunction()) {
    case 0: name = QStringLiteral("VideoRepair"); break;
    case 1:
        name = Utilities::isEntryAIExpandPhoto() ? QStringLiteral("AIexpand") : QStringLiteral("PhotoRepair");
        break;
    case 6: name = QStringLiteral("DocumentRepair"); break;
    default: name = QStringLiteral("AudioRepair"); break;
    }
    storeName(name);
    return name;
}

QString GABuriedManager::repairCoreFuncName()
{
    QString name;
    switch (Utilities::currentFunction()) {
    case 0: name = QStringLiteral("VideoRepair"); break;
    case 1: name = QStringLiteral("PhotoRepair"); break;
    case 6: name = QStringLiteral("DocumentRepair"); break;
    default: name = QStringLiteral("AudioRepair"); break;
    }
    std::lock_guard lock(m_mutex);
    m_repairCoreFuncName = name;
    return name;
}

QString GABuriedManager::coreFuncNameFeedBack()
{
    if (Utilities::currentNavigationType() == 2)
        return QStringLiteral("Other");
    const quint64 function = Utilities::currentFunction();
    std::lock_guard lock(m_mutex);
    switch (function) {
    case 0:
        m_coreFuncName = QStringLiteral("VideoRepair");
        switch (Utilities::videoPageType()) {
        case 1: m_coreFuncName = QStringLiteral("VideoEnhance"); break;
        case 2: m_coreFuncName = QStringLiteral("VideoColorize"); break;
        default: break;
        }
        return m_coreFuncName;
    case 1:
        if (Utilities::isEntryAIExpandPhoto()) {
            m_coreFuncName = QStringLiteral("AIexpand");
        } else {
            switch (Utilities::imagePageType()) {
            case 0: m_coreFuncName = QStringLiteral("PhotoRepair"); break;
            case 1: m_coreFuncName = QStringLiteral("PhotoEnhance"); break;
            case 2: m_coreFuncName = QStringLiteral("PhotoColorize"); break;
            default: break; // an unknown page type keeps the name stored before
            }
        }
        return m_coreFuncName;
    case 6:
        m_coreFuncName = QStringLiteral("DocumentRepair");
        return m_coreFuncName;
    case 7:
        m_coreFuncName = QStringLiteral("AudioRepair");
        return m_coreFuncName;
    default:
        m_coreFuncName = QStringLiteral("Home");
        return Utilities::currentNavigationType() == 0 ? QStringLiteral("RepairHome")
                                                                : QStringLiteral("EnhanceHome");
    }
}

QString GABuriedManager::coreFuncNameOther() const
{
    switch (Utilities::actionNameType()) {
    case 0: return QStringLiteral("Menu");
    case 1: return QStringLiteral("Titlebar");
    default: return QString(QLatin1String(""));
    }
}

QString GABuriedManager::nameFor(NameSource source)
{
    switch (source) {
    case NameSource::Page: return coreFuncName();
    case NameSource::Tool: return repairCoreFuncName();
    case NameSource::Feedback: return coreFuncNameFeedBack();
    case NameSource::Empty: break;
    }
    return QString(QLatin1String(""));
}

void GABuriedManager::localAsyncCoreFuncReport(const QString& eventType, const QString& name,
                                               const QString& category, const QString& action,
                                               const std::optional<QStringList>& labels)
{
    qInfo().noquote() << QStringLiteral("eventType: %1, self.coreFuncName: %2, coreFuncStep: %3, "
                                        "category: %4, action: %5, labels: %6")
                             .arg(eventType, name, QString::number(0), category, action,
                                  labels ? labels->join(QLatin1Char(',')) : QStringLiteral("(null)"));
    AsyncCoreFuncReport(eventType, name, 0, category, action, labels);
}

void GABuriedManager::framedReport(NameSource source, const QString& category, const QString& action,
                                   const std::optional<QStringList>& labels)
{
    AsyncCoreFuncReport(kCoreFuncEvent, nameFor(source), 0, category, QStringLiteral("CoreFuncStart"), labels);
    localAsyncCoreFuncReport(kCoreFuncEvent, nameFor(source), category, action, labels);
    AsyncCoreFuncReport(kCoreFuncEvent, nameFor(source), 0, category, QStringLiteral("CoreFuncEnd"), labels);
}

void GABuriedManager::initApplicationGALog()
{
    std::call_once(m_initOnce, [this] {
        VyGALogManager& manager = VyGALogManager::shared();
        manager.setProductName(Bundle::objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString());
        manager.setProductVersion(Bundle::objectForInfoDictionaryKey(QStringLiteral("CFBundleVersion")).toString());
        manager.setGaIdentifier(UserDefaults::standard().stringForKey(QStringLiteral("GAPropertyId")));
        manager.setPid(Bundle::objectForInfoDictionaryKey(QStringLiteral("pid")).toString());
        manager.setIsGA4(true);
        manager.setPrintLog(true);
        manager.setGa4Identifier(UserDefaults::standard().stringForKey(QStringLiteral("GA4MeasurementId")));
        manager.setEmail(RegisterManager::defaultManager().registeredEmail());
        updateDimension();
    });
}

void GABuriedManager::setAppLaunchTime(double secondsSince1970)
{
    m_appLaunchTime = secondsSince1970;
}

QString GABuriedManager::systemName()
{
    // The distribution's id and version ("debian", "12") tell the systems apart; the kernel's
    // version says little about what the user runs.
    return QStringLiteral("Linux_%1_%2").arg(QSysInfo::productType(), QSysInfo::productVersion());
}

QSize GABuriedManager::screenPixelSize()
{
    const QScreen* screen = nullptr;
    if (const QWidget* window = Utilities::mainWindow())
        screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    // Qt measures a screen in device-independent pixels; the device's own are scaled by its ratio.
    const qreal ratio = screen->devicePixelRatio();
    return QSize(qRound(screen->size().width() * ratio), qRound(screen->size().height() * ratio));
}

void GABuriedManager::startGA()
{
    VyAsyncGALog(QStringLiteral("PCInfo"), QStringLiteral("SysOS"), systemName());
    const QSize screen = screenPixelSize();
    VyAsyncGALog(QStringLiteral("PCInfo"), QStringLiteral("ScreenDpi"),
                 QStringLiteral("%1_%2").arg(screen.width()).arg(screen.height()));
}

void GABuriedManager::updateDimension()
{
    VyGALogManager& manager = VyGALogManager::shared();
    manager.setEmail(RegisterManager::defaultManager().registeredEmail());
    manager.setGaDimension(gaDimension());
}

QString GABuriedManager::brandForSiteTag(const QString& siteTag)
{
    static const char* const brands[][2] = {
        {"Zorvik", "Zorvik"},   {"ZorvikNet", "ZorvikNet"},     {"ZorvikNetBing", "ZorvikNetBing"},
        {"KWT", "Brellwick"},   {"KWTSoftware", "KWTSoftware"}, {"Zorvik_AppStore", "AppStore"},
    };
    for (const auto& row : brands) {
        if (siteTag == QLatin1String(row[0]))
            return QLatin1String(row[1]);
    }
    return {};
}

QString GABuriedManager::gaDimension()
{
    VyGALogManager::shared().setEmail(RegisterManager::defaultManager().registeredEmail());

    const CpuInfo cpu = readCpuInfo();
    const int cores = cpu.physicalCores > 0 ? cpu.physicalCores : int(std::thread::hardware_concurrency());
    const QLocale locale = QLocale::system();
    const QStringList languages = locale.uiLanguages();
    const QString country = locale.territory() == QLocale::AnyTerritory
                                ? QString()
                                : QLocale::territoryToCode(locale.territory());
    const QStringList values = {
        orNull(Bundle::objectForInfoDictionaryKey(QStringLiteral("CFBundleVersion")).toString()),
        orNull(brandForSiteTag(InfoPlistModel::siteTag())),
        orNull(InfoPlistModel::languageCode()),
        QStringLiteral("Registered"),
        orNull(country),
        orNull(firstLine(QStringLiteral("/sys/devices/virtual/dmi/id/product_name"))),
        orNull(cpu.name),
        QStringLiteral("Linux"),
        languages.isEmpty() ? QString(QLatin1String("")) : languages.first(),
        orNull(QStringLiteral("%1_%2").arg(QSysInfo::productType(), QSysInfo::productVersion())),
        QStringLiteral("%1GB").arg(physicalMemoryBytes() >> 30),
        QStringLiteral("Integrated GPU"),
        QString::number(cores),
        FirstLaunchRetention::isNewUser() ? QStringLiteral("New_Start") : QStringLiteral("Old_Start"),
    };
    QString dimension;
    for (qsizetype i = 0; i < values.size(); ++i)
        dimension += QStringLiteral("&cd%1=%2").arg(QString::number(i + 1), values.at(i));
    return dimension;
}

void GABuriedManager::cancelAll()
{
    VyGALogManager::shared().cancelAllOperation();
}

void GABuriedManager::startRepairAllFileGa(const QStringList& labels)
{
    localAsyncCoreFuncReport(kCoreFuncEvent, repairCoreFuncName(), QStringLiteral("RepairFile"),
                             QStringLiteral("Trigger_ALL_Repair"), labels);
}

void GABuriedManager::startRepairFileGa(const QStringList& labels)
{
    localAsyncCoreFuncReport(kCoreFuncEvent, repairCoreFuncName(), QStringLiteral("RepairFile"),
                             QStringLiteral("Trigger_Repair"), labels);
}

void GABuriedManager::triggerRepairGA(const QStringList& labels)
{
    framedReport(NameSource::Page, QStringLiteral("Repairing"), QStringLiteral("Trigger_Repair"), labels);
}

void GABuriedManager::repairedGA(const QStringList& labels)
{
    framedReport(NameSource::Page, QStringLiteral("Repaired"), QStringLiteral("Result_Repair"), labels);
}

void GABuriedManager::repairFileResultGa(const QStringList& labels)
{
    localAsyncCoreFuncReport(kCoreFuncEvent, repairCoreFuncName(), QStringLiteral("RepairFile"),
                             QStringLiteral("Result_Repair"), labels);
}

void GABuriedManager::repairAllFileResultGa(const QStringList& labels)
{
    localAsyncCoreFuncReport(kCoreFuncEvent, repairCoreFuncName(), QStringLiteral("RepairFile"),
                             QStringLiteral("Result_ALL_Repair"), labels);
}

void GABuriedManager::ProRepairSuccessGA(const QString&, bool) {}

void GABuriedManager::firstLaunchGa()
{
    localAsyncCoreFuncReport(kCoreFuncEvent, QString(QLatin1String("")), QStringLiteral("CorePublicModule"),
                             QStringLiteral("Install"), std::nullopt);
}

void GABuriedManager::userRetentionGa(const QStringList& labels)
{
    localAsyncCoreFuncReport(kCoreFuncEvent, QStringLiteral("Retention"), QStringLiteral("Global"),
                             QStringLiteral("Launch"), labels);
}

void GABuriedManager::titleBarCloseGa()
{
    localAsyncCoreFuncReport(kEvent, QString(QLatin1String("")), QStringLiteral("Titlebar"),
                             QStringLiteral("Click_Close"), std::nullopt);
}

void GABuriedManager::exitGa()
{
    framedReport(NameSource::Empty, QStringLiteral("Exit"), QStringLiteral("Click_Exit"), std::nullopt);
}

void GABuriedManager::clickFeedbackFromExit()
{
    localAsyncCoreFuncReport(kCoreFuncEvent, coreFuncNameFeedBack(), QStringLiteral("Popup_Feedback"),
                             QStringLiteral("Click_Feedback"), std::nullopt);
}

void GABuriedManager::addBackHomeGA()
{
    localAsyncCoreFuncReport(kEvent, coreFuncName(), QStringLiteral("Add"), QStringLiteral("Click_Home"),
                             std::nullopt);
}

void GABuriedManager::titleBarRegisterGa()
{
    localAsyncCoreFuncReport(kEvent, coreFuncNameOther(), QStringLiteral("Titlebar"),
                             QStringLiteral("Click_Account"), std::nullopt);
}

void GABuriedManager::registerShowOtherGa()
{
    const QString name = coreFuncNameOther();
    AsyncCoreFuncReport(kCoreFuncEvent, name, 0, QStringLiteral("Account"), QStringLiteral("CoreFuncStart"),
                        std::nullopt);
    localAsyncCoreFuncReport(kCoreFuncEvent, name, QStringLiteral("Account"), QStringLiteral("Show_Account"),
                             std::nullopt);
    AsyncCoreFuncReport(kCoreFuncEvent, name, 0, QStringLiteral("Account"), QStringLiteral("CoreFuncEnd"),
                        std::nullopt);
}

void GABuriedManager::homeClickVideoGa()
{
    localAsyncCoreFuncReport(kEvent, QStringLiteral("Repair"), QStringLiteral("Home"),
                             QStringLiteral("Click_Video"), std::nullopt);
}

void GABuriedManager::homeClickImgGa()
{
    localAsyncCoreFuncReport(kEvent, QStringLiteral("Repair"), QStringLiteral("Home"),
                             QStringLiteral("Click_Photo"), std::nullopt);
}

void GABuriedManager::homeClickDocGa()
{
    localAsyncCoreFuncReport(kEvent, QStringLiteral("Repair"), QStringLiteral("Home"),
                             QStringLiteral("Click_Document"), std::nullopt);
}

void GABuriedManager::homeClickAudioGa()
{
    localAsyncCoreFuncReport(kEvent, QStringLiteral("Repair"), QStringLiteral("Home"),
                             QStringLiteral("Click_Audio"), std::nullopt);
}

void GABuriedManager::repairHistoryClickGa()
{
    localAsyncCoreFuncReport(kCoreFuncEvent, QString(QLatin1String("")), QStringLiteral("Left"),
                             QStringLiteral("Click_HistoryRepair"), std::nullopt);
}

void GABuriedManager::functionSelectedGA(qint64 functionIndex)
{
    static const char* const table[][2] = {
        {"VideoRepair", "FixVideoError"},  {"ImgRepair", "FixImgError"},
        {"VideoEnhancer", "VideoEnh"},     {"VideoColorizer", "VideoCol"},
        {"PhotoEnhancer", "PhotoEnh"},     {"PhotoColorizer", "PhotoCol"},
        {"DocRepair", "FixDocError"},      {"AudioRepair", "FixAudioError"},
    };
    QString category;
    QString action;
    if (functionIndex >= 0 && functionIndex < 8) {
        category = QLatin1String(table[functionIndex][0]);
        action = QLatin1String(table[functionIndex][1]);
    }
    UserDefaults& defaults = UserDefaults::standard();
    const qint64 count = defaults.integerForKey(action) + 1;
    defaults.setValue(action, count);
    VyAsyncGALog(category, action, QString::asprintf("%lli", static_cast<long long>(count)));
}

void GABuriedManager::setAIModelStartDownloadTime(double secondsSince1970)
{
    m_AIModelStartDownloadTime = secondsSince1970;
}

void GABuriedManager::AIModelDownloadGA(qint64 featureIndex, qint64 result, qint64 errorCode)
{
    m_AIModelStopDownloadTime = nowSeconds();
    const QString counter = Utilities::currentFunction() != 0 ? QStringLiteral("ImageDownLoad")
                                                                       : QStringLiteral("VideoDownLoad");
    UserDefaults& defaults = UserDefaults::standard();
    const qint64 count = defaults.integerForKey(counter) + 1;
    defaults.setValue(counter, count);
    qint64 package = 0;
    switch (featureIndex) {
    case 2: package = 3; break;
    case 3: package = 4; break;
    case 4: package = 1; break;
    case 5: package = 2; break;
    default: break;
    }
    const double seconds = m_AIModelStopDownloadTime - m_AIModelStartDownloadTime;
    const QString label =
        errorCode != 0
            ? QString::asprintf("%lli_%lli_%.0f_%lli_%lli", static_cast<long long>(count),
                                static_cast<long long>(package), seconds, static_cast<long long>(result),
                                static_cast<long long>(errorCode))
            : QString::asprintf("%lli_%lli_%.0f_%lli", static_cast<long long>(count),
                                static_cast<long long>(package), seconds, static_cast<long long>(result));
    VyAsyncGALog(QStringLiteral("EnhancerDownload"), counter, label);
}

// ---- Adding files ------------------------------------------------------------------------------

namespace {

// Category and the add and add-success counter keys of an enhancement kind; empty outside 2 to 5.
struct EnhanceKeys
{
    const char* category;
    const char* add;
    const char* addSucceed;
    const char* format;
};

EnhanceKeys enhanceKeys(quint64 kind)
{
    static const EnhanceKeys table[] = {
        {"VideoEnhancer", "VideoEnhAdd", "VideoEnhAddSucceed", "VideoEnhFormat"},
        {"VideoColorizer", "VideoColAdd", "VideoColAddSucceed", "VideoColFormat"},
        {"PhotoEnhancer", "PhotoEnhAdd", "PhotoEnhAddSucceed", "PhotoEnhFormat"},
        {"PhotoColorizer", "PhotoColAdd", "PhotoColAddSucceed", "PhotoColFormat"},
    };
    if (kind >= 2 && kind <= 5)
        return table[kind - 2];
    return {"", "", "", ""};
}

// Raises the counter under key in the user defaults and sends it as the label.
void countedEvent(const QString& category, const QString& key)
{
    UserDefaults& defaults = UserDefaults::standard();
    const qint64 count = defaults.integerForKey(key) + 1;
    VyAsyncGALog(category, key, QString::asprintf("%lli", static_cast<long long>(count)));
    defaults.setValue(key, count);
}

} // namespace

void GABuriedManager::add_SampleGA(const QString& sampleName)
{
    localAsyncCoreFuncReport(kEvent, coreFuncName(), QStringLiteral("Add"), QStringLiteral("Click_Sample"),
                             QStringList{sampleName});
}

void GABuriedManager::addingStopGA()
{
    localAsyncCoreFuncReport(kEvent, coreFuncName(), QStringLiteral("Adding"), QStringLiteral("Click_Stop"),
                             std::nullopt);
}

void GABuriedManager::addedGA(const QStringList& labels)
{
    localAsyncCoreFuncReport(kEvent, coreFuncName(), QStringLiteral("Added"), QStringLiteral("Result_Add"), labels);
}

void GABuriedManager::addFileResultGa(const QStringList& labels)
{
    localAsyncCoreFuncReport(kCoreFuncEvent, repairCoreFuncName(), QStringLiteral("AddFile"),
                             QStringLiteral("Result_AllAdd"), labels);
}

void GABuriedManager::startAddSingleFileGa()
{
    localAsyncCoreFuncReport(kCoreFuncEvent, repairCoreFuncName(), QStringLiteral("AddFile"),
                             QStringLiteral("Trigger_SingleStartAdd"), std::nullopt);
}

void GABuriedManager::addSingleFileResultGa(const QStringList& labels)
{
    localAsyncCoreFuncReport(kCoreFuncEvent, repairCoreFuncName(), QStringLiteral("AddFile"),
                             QStringLiteral("Result_SingleAdd"), labels);
}

void GABuriedManager::enhanceAddFileGA(quint64 kind)
{
    const EnhanceKeys keys = enhanceKeys(kind);
    countedEvent(QLatin1String(keys.category), QLatin1String(keys.add));
}

void GABuriedManager::enhanceAddFileSuccessGA(quint64 kind, const QMap<QString, qint64>& formats)
{
    if (formats.isEmpty())
        return;
    const EnhanceKeys keys = enhanceKeys(kind);
    countedEvent(QLatin1String(keys.category), QLatin1String(keys.addSucceed));
    QStringList names;
    QStringList counts;
    for (auto it = formats.cbegin(); it != formats.cend(); ++it) {
        names << it.key();
        counts << QString::number(it.value());
    }
    VyAsyncGALog(QLatin1String(keys.category), QLatin1String(keys.format),
                 counts.join(QLatin1Char('_')) + QLatin1Char('_') + names.join(QLatin1Char('_')));
}

void GABuriedManager::clickRepairFormatUpload()
{
    VyAsyncGALog(QStringLiteral("RepairFormatUpload"), QStringLiteral("Click_RepairFormatUpload_button"),
                 QStringLiteral("Null"));
}

void GABuriedManager::formatInputStart()
{
    VyAsyncGALog(QStringLiteral("RepairFormatUpload"), QStringLiteral("FormatInput_Start"), QStringLiteral("Null"));
}

void GABuriedManager::formatUploadSuccess(const QStringList& values)
{
    // The new event model takes one text: the formats and the open time, in that order.
    AsyncGA4Log(QStringLiteral("RepairFormatUpload"), QStringLiteral("FormatUpload_success"),
                values.join(QStringLiteral(" | ")));
}
