/*
 * Turns user actions and program results into analytics events. An event method supplies category,
 * action and labels; the function name is looked up from the page state in Utilities or fixed by
 * the method, and report() or localAsyncCoreFuncReport() passes the whole on, writing it to the
 * log on the way. Counted events go through countedEvent() instead, which numbers them with
 * counters kept in the user defaults. The last names looked up and the error codes are members
 * guarded by m_mutex. initApplicationGALog() sets up the log manager once per process, and
 * updateDimension() refreshes its e-mail and dimension afterwards.
 */
#include "Manager/GA/GABuriedManager.h"

#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QSet>
#include <QScreen>
#include <QSysInfo>
#include <QtDebug>

#include <QeDataAnalysis/VyGALogManager.h>
#include <ZoDuzeDod/VyLog.h>

#include "Bundle.h"
#include "Manager/GA/FirstLaunchRetention.h"
#include "Manager/RegisterManager/RegisterManager.h"
#include "Utilities/UserInterfaceRequests.h"
#include "UserDefaults.h"
#include "Utilities/InfoPlistModel.h"
#include "Utilities/Utilities.h"

#include <thread>
#include <unistd.h>

namespace {
const QString kCoreFuncEvent = QStringLiteral("CoreFuncEvent");
const QString kEvent = QStringLiteral("event");

// Wall-clock time with the milliseconds in the fraction: 1,500 ms since the epoch is 1.5.
// Subtracting two such values gives seconds, which a clock change in between distorts.
double nowSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// A missing value is written as the formatter writes nothing: "(null)".
QString orNull(const QString& value)
{
    return value.isNull() ? QStringLiteral("(null)") : value;
}

// Reads at most 4096 bytes. A file that cannot be opened and one whose first line is blank both
// give a null string, which orNull() then writes as "(null)". The explicit QString() is needed
// because trimmed text can be empty without being null.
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
    // Stays null until a "model name" line is found; orNull() relies on that.
    QString name;
    // Stays 0 when the file cannot be read or has no "core id" lines; gaDimension() then takes the
    // number of logical processors.
    int physicalCores = 0;
};

// Collects one "physical id/core id" pair per logical processor in a set, so threads that share a
// core count once. One socket with two cores of two threads each gives 0/0, 0/1, 0/0, 0/1 and
// therefore 2. The socket number belongs in the pair because core numbers repeat from one socket
// to the next.
CpuInfo readCpuInfo()
{
    CpuInfo info;
    QFile file(QStringLiteral("/proc/cpuinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return info;
    QSet<QString> cores;
    // Carried over from line to line: a "core id" is paired with the latest "physical id" read
    // before it, so the method depends on that order within a processor's block.
    QString physicalId;
    // The file is a few kilobytes per processor; the cap keeps a strange one from being read whole.
    // /proc files report size 0, so atEnd() is true at once: read until a read returns nothing.
    for (int lines = 0; lines < 100000; ++lines) {
        const QByteArray raw = file.readLine(4096);
        // The blank lines between processors still hold their newline, so an empty array means the
        // end of the file or a failed read.
        if (raw.isEmpty())
            break;
        const QString line = QString::fromUtf8(raw);
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // Passes over those blank lines, and over the remainder of a line longer than 4096 bytes,
        // which arrives as a separate piece, unless that piece has a colon of its own.
        if (colon < 0)
            continue;
        const QString key = line.left(colon).trimmed();
        const QString value = line.mid(colon + 1).trimmed();
        // The name is repeated for each processor; the first one is kept.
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
    // sysconf() answers -1 when it cannot tell a value; the function then returns 0, which
    // gaDimension() writes as "0GB".
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    // Both factors are widened before the multiplication, since the product can exceed a 32-bit
    // long.
    return quint64(pages) * quint64(pageSize);
}
} // namespace

// The one instance is built on first use; threads that arrive meanwhile wait for the construction
// to finish.
GABuriedManager& GABuriedManager::defaultManager()
{
    static GABuriedManager manager;
    return manager;
}

GABuriedManager::GABuriedManager()
    : m_repairErrorCode(QLatin1String("")), m_proRepairErrorCode(QLatin1String(""))
{
}

// Returns a copy made under the lock, so the caller's string does not change when another thread
// sets a new code.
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

// Takes m_mutex itself, so call it without holding that lock.
void GABuriedManager::storeName(const QString& name)
{
    std::lock_guard lock(m_mutex);
    m_coreFuncName = name;
}

// The name for NameSource::Page. Navigation type 2 gives "Other" before the function is even
// looked at, and leaves the stored name as it was. Otherwise the name follows the current
// function, where every number but 0, 1 and 6 gives "AudioRepair", and is stored in m_coreFuncName
// as well as returned. The Utilities calls are finished before storeName() takes the lock.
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

// The name for NameSource::Tool. Unlike coreFuncName() it ignores the navigation type and the AI
// expand entry: with function 1 entered through AI expand, the page name is "AIexpand" but this
// one is "PhotoRepair". It keeps its result in a member of its own, so neither lookup overwrites
// the other's.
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

// The name for NameSource::Feedback, finer than coreFuncName(): within video and photo repair it
// also tells the page apart, so function 0 with video page type 1 gives "VideoEnhance". It shares
// m_coreFuncName with coreFuncName(). The two treat unlisted functions differently: here only 7 is
// "AudioRepair", and the others count as a home page.
QString GABuriedManager::coreFuncNameFeedBack()
{
    if (Utilities::currentNavigationType() == 2)
        return QStringLiteral("Other");
    const quint64 function = Utilities::currentFunction();
    // Held to the end because the branches below write the member and then return it. For the same
    // reason they assign directly and do not call storeName(), which would take the lock again.
    std::lock_guard lock(m_mutex);
    switch (function) {
    case 0:
        // Set first as the answer for page type 0 and unknown types; the inner switch replaces it
        // for 1 and 2 only.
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
        // The stored and the returned name differ here: the member says "Home", while the caller
        // learns which home page it is, "RepairHome" for navigation type 0 and "EnhanceHome" for
        // the rest.
        m_coreFuncName = QStringLiteral("Home");
        return Utilities::currentNavigationType() == 0 ? QStringLiteral("RepairHome")
                                                                : QStringLiteral("EnhanceHome");
    }
}

// Names the place an action came from, not the function in use. It leaves the stored names alone,
// which is why it can be const.
QString GABuriedManager::coreFuncNameOther() const
{
    switch (Utilities::actionNameType()) {
    case 0: return QStringLiteral("Menu");
    case 1: return QStringLiteral("Titlebar");
    default: return QString(QLatin1String(""));
    }
}

// Looks the name up at the moment of the call. Page, Tool and Feedback also update the stored
// names, so a call is more than a read; Empty touches no page state.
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

// The common way out for most events: it writes one line to the log and then hands the same values
// to the analytics library. Missing labels show as "(null)" in the log, whereas a list with no
// entries shows as nothing, so the two can be told apart there.
void GABuriedManager::localAsyncCoreFuncReport(const QString& eventType, const QString& name,
                                               const QString& category, const QString& action,
                                               const std::optional<QStringList>& labels)
{
    // All values go into a single arg() call, which fills the places in one pass. With chained
    // calls, a label containing "%1" would itself be taken for a place. The 0 is the step passed
    // to the report below; change both together.
    VyLog::shared().writeData(QStringLiteral("eventType: %1, self.coreFuncName: %2, coreFuncStep: %3, "
                                             "category: %4, action: %5, labels: %6")
                                  .arg(eventType, name, QString::number(0), category, action,
                                       labels ? labels->join(QLatin1Char(',')) : QStringLiteral("(null)")));
    AsyncCoreFuncReport(eventType, name, 0, category, action, labels);
}

// Chooses the event type: Event sends "event", Core sends "CoreFuncEvent", and Framed sends three
// "CoreFuncEvent" reports. The name is looked up here and not by the caller, so it reflects the
// page shown when the report is made. Call it before switching pages if the event belongs to the
// old one.
void GABuriedManager::report(ReportKind kind, NameSource source, const QString& category, const QString& action,
                             const std::optional<QStringList>& labels)
{
    switch (kind) {
    case ReportKind::Event:
        localAsyncCoreFuncReport(kEvent, nameFor(source), category, action, labels);
        break;
    case ReportKind::Core:
        localAsyncCoreFuncReport(kCoreFuncEvent, nameFor(source), category, action, labels);
        break;
    case ReportKind::Framed:
        framedReport(source, category, action, labels);
        break;
    }
}

void GABuriedManager::plainEvent(const QString& category, const QString& action)
{
    // The label is the text "Null", not a missing value. These events carry no function name and
    // do not pass through localAsyncCoreFuncReport(), so that method writes no log line for them.
    VyAsyncGALog(category, action, QStringLiteral("Null"));
}

// Sends the action between a "CoreFuncStart" and a "CoreFuncEnd" report with the same category and
// labels. Only the middle one goes through localAsyncCoreFuncReport(), so the log shows one line
// for three reports. The order of the calls is what makes the frame.
void GABuriedManager::framedReport(NameSource source, const QString& category, const QString& action,
                                   const std::optional<QStringList>& labels)
{
    AsyncCoreFuncReport(kCoreFuncEvent, nameFor(source), 0, category, QStringLiteral("CoreFuncStart"), labels);
    localAsyncCoreFuncReport(kCoreFuncEvent, nameFor(source), category, action, labels);
    AsyncCoreFuncReport(kCoreFuncEvent, nameFor(source), 0, category, QStringLiteral("CoreFuncEnd"), labels);
}

// Does its work on the first call only; a caller that arrives during it waits until it is done.
// The bundle values and both identifiers are read just this once, so the identifiers must be in
// the user defaults beforehand. A change of registration later on needs updateDimension(), not a
// second call of this method.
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
        // Comes last, so that the product data and identifiers are in place before the dimension
        // is.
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

// Prefers the screen the main window is on and falls back to the primary one, for example while
// there is no UserInterfaceRequests object yet. With no screen at all it returns a default QSize,
// whose width and height are both -1.
QSize GABuriedManager::screenPixelSize()
{
    const QScreen* screen = nullptr;
    if (UserInterfaceRequests* user = UserInterfaceRequests::shared())
        screen = user->mainWindowScreen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    // Qt measures a screen in device-independent pixels; the device's own are scaled by its ratio.
    const qreal ratio = screen->devicePixelRatio();
    // A screen of 1280 by 720 at a ratio of 1.5 gives 1920 by 1080; rounding absorbs the small
    // errors of fractional ratios.
    return QSize(qRound(screen->size().width() * ratio), qRound(screen->size().height() * ratio));
}

// Sends the system and the screen as two separate events. The second label is the size in pixels,
// such as "1920_1080", and "-1_-1" when there is no screen.
void GABuriedManager::startGA()
{
    VyAsyncGALog(QStringLiteral("PCInfo"), QStringLiteral("SysOS"), systemName());
    const QSize screen = screenPixelSize();
    VyAsyncGALog(QStringLiteral("PCInfo"), QStringLiteral("ScreenDpi"),
                 QStringLiteral("%1_%2").arg(screen.width()).arg(screen.height()));
}

// Reads the registered e-mail and rebuilds the dimension as of now. Call it whenever something the
// dimension depends on has changed, because the log manager is only given a finished string.
void GABuriedManager::updateDimension()
{
    VyGALogManager& manager = VyGALogManager::shared();
    manager.setEmail(RegisterManager::defaultManager().registeredEmail());
    manager.setGaDimension(gaDimension());
}

// Compares the whole tag, case included. Most rows map a tag to itself, but not all, so the tag
// cannot simply be returned.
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
    // A null string, so that gaDimension() writes "(null)" for a tag not in the table.
    return {};
}

// Builds the string of custom dimensions from the bundle, the locale, the hardware and the
// first-launch state, and sets the log manager's e-mail as a side effect. It reads the processor
// and product files anew on each call, so it is better kept off frequently run paths.
QString GABuriedManager::gaDimension()
{
    VyGALogManager::shared().setEmail(RegisterManager::defaultManager().registeredEmail());

    const CpuInfo cpu = readCpuInfo();
    // The fallback counts logical processors, so with hyper-threading it can be twice the number
    // of cores; it may also be 0, which the standard allows when the number is unknown.
    const int cores = cpu.physicalCores > 0 ? cpu.physicalCores : int(std::thread::hardware_concurrency());
    const QLocale locale = QLocale::system();
    const QStringList languages = locale.uiLanguages();
    // A locale without a territory gives a null string and so "(null)" for the country; otherwise
    // the code is used, such as "US".
    const QString country = locale.territory() == QLocale::AnyTerritory
                                ? QString()
                                : QLocale::territoryToCode(locale.territory());
    // The position decides the parameter: the loop below numbers the entries from 1, so the bundle
    // version is cd1 and the start kind cd14. An entry inserted in the middle shifts the meaning
    // of all that follow. Memory is cut to whole units of 2^30 bytes: 16,600,000,000 bytes become
    // "15GB". The start kind is "New_Start" only after FirstLaunchRetention has recorded the first
    // launch; a dimension built earlier says "Old_Start" until it is rebuilt.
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
    // The index is turned into a string so that the two-string form of arg() fills both places at
    // once; a "%1" or "%2" inside a value then stays as it is.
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

// The same action text as in triggerRepairGA(), but sent once, under the category "RepairFile" and
// with the tool's name. The ALL variants differ by action, so single and batch repairs stay apart.
void GABuriedManager::startRepairFileGa(const QStringList& labels)
{
    localAsyncCoreFuncReport(kCoreFuncEvent, repairCoreFuncName(), QStringLiteral("RepairFile"),
                             QStringLiteral("Trigger_Repair"), labels);
}

// Framed and named after the page. Only the category "Repairing" and the name separate its middle
// report from that of startRepairFileGa().
void GABuriedManager::triggerRepairGA(const QStringList& labels)
{
    framedReport(NameSource::Page, QStringLiteral("Repairing"), QStringLiteral("Trigger_Repair"), labels);
}

// The counterpart of triggerRepairGA() when a repair has ended; repairFileResultGa() sends the
// same action under "RepairFile".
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

// Called by FirstLaunchRetention with two labels, such as "New_Start" and "D1". The name is fixed,
// so the page shown at launch has no influence on it.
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

// Uses the finer feedback name, so the event tells, for example, "PhotoEnhance" from
// "PhotoRepair", or which home page was open.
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

// The name comes from the action type and the category does not: an account click made from the
// menu is reported as "Menu" under "Titlebar".
void GABuriedManager::titleBarRegisterGa()
{
    localAsyncCoreFuncReport(kEvent, coreFuncNameOther(), QStringLiteral("Titlebar"),
                             QStringLiteral("Click_Account"), std::nullopt);
}

void GABuriedManager::registerShowOtherGa()
{
    // Looked up once and reused, so the start, the action and the end carry the same name even if
    // the action type changes meanwhile. This is framedReport() written out, because NameSource
    // has no value in nameFor() that leads to coreFuncNameOther().
    const QString name = coreFuncNameOther();
    AsyncCoreFuncReport(kCoreFuncEvent, name, 0, QStringLiteral("Account"), QStringLiteral("CoreFuncStart"),
                        std::nullopt);
    localAsyncCoreFuncReport(kCoreFuncEvent, name, QStringLiteral("Account"), QStringLiteral("Show_Account"),
                             std::nullopt);
    AsyncCoreFuncReport(kCoreFuncEvent, name, 0, QStringLiteral("Account"), QStringLiteral("CoreFuncEnd"),
                        std::nullopt);
}

// The four home clicks use the fixed name "Repair" and tell the target by the action. They do not
// ask Utilities for the current function, so it does not matter whether that has been switched
// before or after the call.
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

// The history events take NameSource::Empty: they neither depend on the current function nor
// overwrite the stored page name. The single label is wrapped in a list because report() takes
// lists.
void GABuriedManager::repairHistorySaveGa(const QString& label)
{
    report(ReportKind::Core, NameSource::Empty, QStringLiteral("History"), QStringLiteral("Click_Save"), QStringList{label});
}

void GABuriedManager::repairHistoryPreviewGa(const QString& label)
{
    report(ReportKind::Core, NameSource::Empty, QStringLiteral("History"), QStringLiteral("Click_Preview"), QStringList{label});
}

// "Click_Add" is sent from several places, and the category tells them apart: "Add" here, "Repair"
// in repairClickAddGA(), "Repaired" in repairedClickAddGa() and "AddFile" in clickAddFileGa().
void GABuriedManager::addBtnClickGA()
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Add"), QStringLiteral("Click_Add"), std::nullopt);
}

void GABuriedManager::add_SampleGA(const QString& label)
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Add"), QStringLiteral("Click_Sample"), QStringList{label});
}

void GABuriedManager::add_DragGA()
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Add"), QStringLiteral("Dragger_Add"), std::nullopt);
}

void GABuriedManager::addingGA(const QString& label)
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Adding"), QStringLiteral("Trigger_Add"), QStringList{label});
}

void GABuriedManager::addingStopGA()
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Adding"), QStringLiteral("Click_Stop"), std::nullopt);
}

void GABuriedManager::addedGA(const QStringList& labels)
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Added"), QStringLiteral("Result_Add"), labels);
}

// The "AddFile" events are Core reports with the tool's name, so adding a photo counts as
// "PhotoRepair" even when the page was entered through AI expand.
void GABuriedManager::clickAddFileGa(const QString& label)
{
    report(ReportKind::Core, NameSource::Tool, QStringLiteral("AddFile"), QStringLiteral("Click_Add"), QStringList{label});
}

void GABuriedManager::startAddFileGa()
{
    report(ReportKind::Core, NameSource::Tool, QStringLiteral("AddFile"), QStringLiteral("Trigger_AllStartAdd"), std::nullopt);
}

void GABuriedManager::addFileResultGa(const QStringList& labels)
{
    report(ReportKind::Core, NameSource::Tool, QStringLiteral("AddFile"), QStringLiteral("Result_AllAdd"), labels);
}

// The AllStart and SingleStart actions are distinct events, each with its own result method; pair
// this one with addSingleFileResultGa().
void GABuriedManager::startAddSingleFileGa()
{
    report(ReportKind::Core, NameSource::Tool, QStringLiteral("AddFile"), QStringLiteral("Trigger_SingleStartAdd"), std::nullopt);
}

void GABuriedManager::addSingleFileResultGa(const QStringList& labels)
{
    report(ReportKind::Core, NameSource::Tool, QStringLiteral("AddFile"), QStringLiteral("Result_SingleAdd"), labels);
}

void GABuriedManager::repairClickAddGA()
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Repair"), QStringLiteral("Click_Add"), std::nullopt);
}

void GABuriedManager::repairDargAddGA()
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Repair"), QStringLiteral("Dragger_Add"), std::nullopt);
}

void GABuriedManager::repairRemoveGA(const QString& label)
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Repair"), QStringLiteral("Click_Remove"), QStringList{label});
}

void GABuriedManager::repairClickGA(const QString& label)
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Repair"), QStringLiteral("Click_Repair"), QStringList{label});
}

// A click on stop belongs to "Repairing", the category triggerRepairGA() uses, not to "Repair",
// which holds the clicks made around it.
void GABuriedManager::repairClickStopGA(const QStringList& labels)
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Repairing"), QStringLiteral("Click_Stop"), labels);
}

void GABuriedManager::clickPreviewGA(const QStringList& labels)
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Repaired"), QStringLiteral("Click_Preview"), labels);
}

void GABuriedManager::repairedClickAddGa()
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Repaired"), QStringLiteral("Click_Add"), std::nullopt);
}

void GABuriedManager::repairedClickProFixGa(const QStringList& labels)
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Repaired"), QStringLiteral("Click_Advanced"), labels);
}

void GABuriedManager::repairedClickRemoveGa(const QStringList& labels)
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Repaired"), QStringLiteral("Click_Remove"), labels);
}

void GABuriedManager::repairedClickRepairGa(const QStringList& labels)
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Repaired"), QStringLiteral("Click_Repair"), labels);
}

void GABuriedManager::repairedClickChangeGa(const QStringList& labels)
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Repaired"), QStringLiteral("Click_Change"), labels);
}

// Framed, unlike the other clicks in the "Repaired" category, so one save yields three reports.
// previewSaveGa() does the same for the preview.
void GABuriedManager::repairedClickSaveGa(const QStringList& labels)
{
    report(ReportKind::Framed, NameSource::Page, QStringLiteral("Repaired"), QStringLiteral("Click_Save"), labels);
}

void GABuriedManager::removeGa(const QStringList& labels)
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Remove"), QStringLiteral("Click_Remove"), labels);
}

// A Core report with the tool's name; repairClickGA() sends the same action as a plain event with
// the page's name under "Repair".
void GABuriedManager::clickRepairFileGa(const QStringList& labels)
{
    report(ReportKind::Core, NameSource::Tool, QStringLiteral("RepairFile"), QStringLiteral("Click_Repair"), labels);
}

// This and the two report events below share the category "RepairFile" with clickRepairFileGa(),
// but they are plain events named after the page. A filter on the category alone therefore mixes
// both kinds.
void GABuriedManager::resultPreviewGA(const QStringList& labels)
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("RepairFile"), QStringLiteral("Result_Preview"), labels);
}

void GABuriedManager::clickReportGA(const QStringList& labels)
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("RepairFile"), QStringLiteral("Click_Report"), labels);
}

void GABuriedManager::triggerReportGA(const QStringList& labels)
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("RepairFile"), QStringLiteral("Trigger_Report"), labels);
}

// The "SaveFile" events are Core reports with the tool's name, while the "Save" events further
// down are plain events with the page's name. Actions such as "Result_Save" occur in both groups.
void GABuriedManager::clickSaveFileGa(const QStringList& labels)
{
    report(ReportKind::Core, NameSource::Tool, QStringLiteral("SaveFile"), QStringLiteral("Click_Save"), labels);
}

void GABuriedManager::startSaveFileGa()
{
    report(ReportKind::Core, NameSource::Tool, QStringLiteral("SaveFile"), QStringLiteral("Trigger_Save"), std::nullopt);
}

void GABuriedManager::saveFileResultGa(const QStringList& labels)
{
    report(ReportKind::Core, NameSource::Tool, QStringLiteral("SaveFile"), QStringLiteral("Result_Save"), labels);
}

void GABuriedManager::advnacedShowGa(const QStringList& labels)
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Advanced"), QStringLiteral("Show_Advanced"), labels);
}

void GABuriedManager::advnacedChangeGa()
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Advanced"), QStringLiteral("Click_Change"), std::nullopt);
}

void GABuriedManager::advnacedCloseGa()
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Advanced"), QStringLiteral("Click_Close"), std::nullopt);
}

void GABuriedManager::advnacedHowGa()
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Advanced"), QStringLiteral("Click_How"), std::nullopt);
}

void GABuriedManager::advnacedNextGa()
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Advanced"), QStringLiteral("Click_Next"), std::nullopt);
}

void GABuriedManager::advnacedConfirmGa()
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Advanced"), QStringLiteral("Click_Confirm"), std::nullopt);
}

void GABuriedManager::advnacedTrigerGa(const QStringList& labels)
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Advanced"), QStringLiteral("Trigger_Advanced"), labels);
}

void GABuriedManager::advnacedResultGa(const QStringList& labels)
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Advanced"), QStringLiteral("Result_Avanced"), labels);
}

void GABuriedManager::previewShowGa(const QStringList& labels)
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Preview"), QStringLiteral("Show_Preview"), labels);
}

void GABuriedManager::previewCloseGa()
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Preview"), QStringLiteral("Click_Close"), std::nullopt);
}

void GABuriedManager::previewAdvancedGa()
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Preview"), QStringLiteral("Click_Advanced"), std::nullopt);
}

void GABuriedManager::previewFeedbackGa()
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Preview"), QStringLiteral("Click_Feedback"), std::nullopt);
}

void GABuriedManager::previewChangeGa()
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Preview"), QStringLiteral("Click_Change"), std::nullopt);
}

void GABuriedManager::previewSaveGa(const QStringList& labels)
{
    report(ReportKind::Framed, NameSource::Page, QStringLiteral("Preview"), QStringLiteral("Click_Save"), labels);
}

void GABuriedManager::saveShowGa()
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Save"), QStringLiteral("Show_Save"), std::nullopt);
}

void GABuriedManager::saveResultGa(const QStringList& labels)
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Save"), QStringLiteral("Result_Save"), labels);
}

void GABuriedManager::saveStopGa(const QStringList& labels)
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Save"), QStringLiteral("Click_Stop"), labels);
}

// The function name comes from the page that is open, whereas the counted enhancement events, such
// as enhanceStartGA(), are told the tool by an index from the caller. These methods do not filter
// out the sample files either.
void GABuriedManager::triggerEnhanceGA(const QStringList& labels)
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Enhancing"), QStringLiteral("Trigger_Enhance"), labels);
}

void GABuriedManager::resultEnhanceGA(const QStringList& labels)
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("After_Enhance"), QStringLiteral("Result_Enhance"), labels);
}

void GABuriedManager::stopEnhanceGA(const QStringList& labels)
{
    report(ReportKind::Event, NameSource::Page, QStringLiteral("Popup_StopEnhance"), QStringLiteral("Click_Stop"), labels);
}

// The three AI expand reports of this group look up no name, so they leave m_coreFuncName as the
// last page lookup set it.
void GABuriedManager::clickExpandGa()
{
    report(ReportKind::Core, NameSource::Empty, QStringLiteral("AI_expand"), QStringLiteral("Click_expand"), std::nullopt);
}

void GABuriedManager::triggerExpandAddGa()
{
    report(ReportKind::Core, NameSource::Empty, QStringLiteral("AI_expand"), QStringLiteral("Trigger_StartAdd"), std::nullopt);
}

void GABuriedManager::addExpandFileGa(const QStringList& labels)
{
    report(ReportKind::Core, NameSource::Empty, QStringLiteral("AI_expand"), QStringLiteral("Result_Add"), labels);
}

// AI expand events with labels go straight to AsyncGA4Log(), and those without labels to
// plainEvent(). Both ways skip localAsyncCoreFuncReport(), so no function name is attached and
// that method logs nothing.
void GABuriedManager::aiExpandBtnShowGA(const QStringList& labels)
{
    AsyncGA4Log(QStringLiteral("AI_expand"), QStringLiteral("AI_expand_button_show"), labels);
}

void GABuriedManager::clickAIExpandBtnGA(const QStringList& labels)
{
    AsyncGA4Log(QStringLiteral("AI_expand"), QStringLiteral("Click_AI_expand_button"), labels);
}

void GABuriedManager::showAIExpandTutorialGA()
{
    plainEvent(QStringLiteral("AI_expand"), QStringLiteral("Show_AI_expand_tutorial"));
}

void GABuriedManager::showAIExpandPageGA()
{
    plainEvent(QStringLiteral("AI_expand"), QStringLiteral("Show_AI_expand_page"));
}

void GABuriedManager::userSelectImageGA()
{
    plainEvent(QStringLiteral("AI_expand"), QStringLiteral("User_select_image"));
}

void GABuriedManager::aiExpandStartGA(const QStringList& labels)
{
    AsyncGA4Log(QStringLiteral("AI_expand"), QStringLiteral("AI_expand_start"), labels);
}

void GABuriedManager::expandSuccess(const QStringList& labels)
{
    AsyncGA4Log(QStringLiteral("AI_expand"), QStringLiteral("Expand_success"), labels);
}

void GABuriedManager::expandFailGA(const QStringList& labels)
{
    AsyncGA4Log(QStringLiteral("AI_expand"), QStringLiteral("Expand_fail"), labels);
}

void GABuriedManager::clickExportButtonGA()
{
    plainEvent(QStringLiteral("AI_expand"), QStringLiteral("Click_export_button"));
}

void GABuriedManager::clickPromptRules()
{
    plainEvent(QStringLiteral("AI_expand"), QStringLiteral("Click_prompt_rules"));
}

void GABuriedManager::backPhotorepair()
{
    plainEvent(QStringLiteral("AI_expand"), QStringLiteral("back_photorepair"));
}

void GABuriedManager::clickUpvote()
{
    plainEvent(QStringLiteral("AI_expand"), QStringLiteral("Click_Upvote"));
}

void GABuriedManager::clickDownvote()
{
    plainEvent(QStringLiteral("AI_expand"), QStringLiteral("Click_Downvote"));
}

void GABuriedManager::clickRepairFormatUpload()
{
    plainEvent(QStringLiteral("RepairFormatUpload"), QStringLiteral("Click_RepairFormatUpload_button"));
}

void GABuriedManager::formatInputStart()
{
    plainEvent(QStringLiteral("RepairFormatUpload"), QStringLiteral("FormatInput_Start"));
}

// Takes labels and therefore uses AsyncGA4Log(), unlike the two upload events before it; the
// category is what joins the three.
void GABuriedManager::formatUploadSuccess(const QStringList& labels)
{
    AsyncGA4Log(QStringLiteral("RepairFormatUpload"), QStringLiteral("FormatUpload_success"), labels);
}

// Tells the bundled samples from the user's own files, so that trying a sample does not raise the
// start, stop and finish counters. The comparison is exact and by bare name: a full path or
// another letter case does not match, while a user's file that happens to have a sample's name
// does.
bool GABuriedManager::isDemoFile(const QString& fileName)
{
    static const QSet<QString> samples = {
        "VideoEnhanceTest_1.png", "VideoEnhanceTest_2.png", "VideoEnhanceTest_3.png", "VideoEnhance1.mp4",
        "VideoEnhance2.mp4",      "VideoEnhance3.mp4",      "VideoColorTest_1.png",   "VideoColorTest_2.png",
        "VideoColorTest_3.png",   "VideoColorizer1.mp4",    "VideoColorizer2.mp4",    "VideoColorizer3.mp4",
        "PhotoEnhance1.jpg",      "PhotoEnhance2.jpg",      "PhotoEnhance3.jpg",      "PhotoColorizer1.jpg",
        "PhotoColorizer2.jpg",    "PhotoColorizer3.jpg",
    };
    return samples.contains(fileName);
}

namespace {

QString number(qint64 value)
{
    return QString::number(value);
}

// Category and keys of the enhancement tools, by page type 2 to 5; "" outside.
QString enhanceCategory(qint64 index)
{
    static const char* const categories[] = {"VideoEnhancer", "VideoColorizer", "PhotoEnhancer", "PhotoColorizer"};
    return index >= 2 && index <= 5 ? QLatin1String(categories[index - 2]) : QString(QLatin1String(""));
}

// Picks the tool's key from a table in the same order as enhanceCategory(): index 2 takes the
// first entry, index 5 the last. The parameter is a reference to an array of exactly four, so a
// table declared with another size does not compile.
QString enhanceKey(qint64 index, const char* const (&keys)[4])
{
    return index >= 2 && index <= 5 ? QLatin1String(keys[index - 2]) : QString(QLatin1String(""));
}

} // namespace

// Sends an event whose label starts from a running number that survives restarts. The key serves
// both as the event's action and as the counter's name in the user defaults, so renaming a key
// starts its count at 1 again, and two events with one key would share a counter whatever their
// category. The label function receives the new count and returns the full label text.
void GABuriedManager::countedEvent(const QString& category, const QString& key,
                                   const std::function<QString(qint64)>& label)
{
    // One lock for every counter: the steps are short, and the user defaults are one file.
    static std::mutex counters;
    // Held from reading the counter to writing it; otherwise two threads could send the same
    // number and lose one step. The label function runs under it as well and must not call
    // countedEvent(), because a std::mutex cannot be locked twice by one thread.
    std::lock_guard lock(counters);
    UserDefaults& defaults = UserDefaults::standard();
    // The settings file cannot hold an empty key (an unknown tool index gives one): its counter
    // is kept under a name no event uses, so it still rises.
    const QString stored = key.isEmpty() ? QStringLiteral("GAEmptyKeyCounter") : key;
    // A counter never stored reads as 0, so the first event carries 1.
    const qint64 count = defaults.integerForKey(stored) + 1;
    VyAsyncGALog(category, key, label(count));
    // Stored under the substitute name when there is one, while the event above was sent with the
    // original key. All events with an unknown tool index thus share one counter.
    defaults.setValue(stored, count);
    defaults.synchronize();
}

// The table's row is the function number itself, the numbering used by the rest of the class: 0
// video, 1 photo, 2 to 5 the enhancement tools, 6 document and 7 audio repair. Index 6 gives
// "DocRepair" and "FixDocError". Rows must not be reordered.
void GABuriedManager::functionSelectedGA(qint64 functionIndex)
{
    static const char* const table[][2] = {
        {"VideoRepair", "FixVideoError"},  {"ImgRepair", "FixImgError"},
        {"VideoEnhancer", "VideoEnh"},     {"VideoColorizer", "VideoCol"},
        {"PhotoEnhancer", "PhotoEnh"},     {"PhotoColorizer", "PhotoCol"},
        {"DocRepair", "FixDocError"},      {"AudioRepair", "FixAudioError"},
    };
    QString category(QLatin1String(""));
    QString action(QLatin1String(""));
    // An index outside the table is still reported and counted, under the counter shared by events
    // without a key.
    if (functionIndex >= 0 && functionIndex < 8) {
        category = QLatin1String(table[functionIndex][0]);
        action = QLatin1String(table[functionIndex][1]);
    }
    countedEvent(category, action, number);
}

// Goes by the current function and not by an argument, so it must be called while the exporting
// tool is still the current one. Any function other than 0, 1 and 6 counts as audio.
void GABuriedManager::exportSingleFileGA()
{
    QString category, key;
    switch (Utilities::currentFunction()) {
    case 0: category = QStringLiteral("VideoRepair"); key = QStringLiteral("VideoExport"); break;
    case 1: category = QStringLiteral("ImgRepair"); key = QStringLiteral("ImgExport"); break;
    case 6: category = QStringLiteral("DocRepair"); key = QStringLiteral("DocExport"); break;
    default: category = QStringLiteral("AudioRepair"); key = QStringLiteral("AudioExport"); break;
    }
    countedEvent(category, key, number);
}

void GABuriedManager::enhanceAddFileGA(qint64 index)
{
    static const char* const keys[4] = {"VideoEnhAdd", "VideoColAdd", "PhotoEnhAdd", "PhotoColAdd"};
    countedEvent(enhanceCategory(index), enhanceKey(index, keys), number);
}

// The label holds the count and the sample's number: the third click, made on sample 2, gives
// "3_2".
void GABuriedManager::demoFileClickedGA(qint64 index, qint64 sample)
{
    static const char* const keys[4] = {"VideoEnhTry", "VideoColTry", "PhotoEnhTry", "PhotoColTry"};
    countedEvent(enhanceCategory(index), enhanceKey(index, keys),
                 [sample](qint64 count) { return number(count) + QLatin1Char('_') + number(sample); });
}

// Sends two events for one batch: a counted one, and one that lists how many files of each format
// were added. The counter rises by one per call, however many files the map describes. An empty
// map sends nothing and leaves the counter as it is.
void GABuriedManager::enhanceAddFileSuccessGA(qint64 index, const QMap<QString, qint64>& formats)
{
    if (formats.isEmpty())
        return;
    static const char* const keys[4] = {"VideoEnhAddSucceed", "VideoColAddSucceed", "PhotoEnhAddSucceed",
                                        "PhotoColAddSucceed"};
    static const char* const formatKeys[4] = {"VideoEnhFormat", "VideoColFormat", "PhotoEnhFormat", "PhotoColFormat"};
    countedEvent(enhanceCategory(index), enhanceKey(index, keys), number);
    QStringList names, counts;
    // QMap iterates in key order, so the names come out sorted, and both lists are filled in the
    // same pass to keep their positions matched.
    for (auto it = formats.cbegin(); it != formats.cend(); ++it) {
        names << it.key();
        counts << number(it.value());
    }
    // The counts come first, then the names: two jpg and one png give "2_1_jpg_png". This event
    // has no running number.
    VyAsyncGALog(enhanceCategory(index), enhanceKey(index, formatKeys),
                 counts.join(QLatin1Char('_')) + QLatin1Char('_') + names.join(QLatin1Char('_')));
}

void GABuriedManager::fastEnhanceClickedGA(qint64 index)
{
    static const char* const keys[4] = {"FastVideoEnh", "FastVideoCol", "FastPhotoEnh", "FastPhotoCol"};
    countedEvent(enhanceCategory(index), enhanceKey(index, keys), number);
}

void GABuriedManager::enhanceStartGA(qint64 index, const QString& fileName)
{
    // Leaves before countedEvent(), so a sample neither sends the event nor uses up a number.
    if (isDemoFile(fileName))
        return;
    static const char* const keys[4] = {"VideoEnhStart", "VideoColStart", "PhotoEnhStart", "PhotoColStart"};
    countedEvent(enhanceCategory(index), enhanceKey(index, keys), number);
}

void GABuriedManager::enhanceStopGA(qint64 index, const QString& fileName)
{
    if (isDemoFile(fileName))
        return;
    static const char* const keys[4] = {"StopVideoEnhStop", "StopVideoColStop", "StopPhotoEnhStop", "StopPhotoColStop"};
    countedEvent(enhanceCategory(index), enhanceKey(index, keys), number);
}

void GABuriedManager::enhanceFinishedGA(qint64 index, const QString& fileName, bool succeed)
{
    if (isDemoFile(fileName))
        return;
    m_enhanceFinishTime = nowSeconds();
    const double minutes = (m_enhanceFinishTime - m_enhanceStartTime) / 60.0;
    static const char* const keys[4] = {"VideoEnhPreviewFinish", "VideoColPreviewFinish", "PhotoEnhPreviewFinish",
                                        "PhotoColPreviewFinish"};
    countedEvent(enhanceCategory(index), enhanceKey(index, keys), [minutes, succeed](qint64 count) {
        // The last part is 1 for success and 0 for failure.
        return number(count) + QString::asprintf("_%.1f", minutes) + (succeed ? QStringLiteral("_1") : QStringLiteral("_0"));
    });
}

// Has keys of its own and so a separate count. It does not include the event of
// enhanceFinishedGA(), nor does that method call this one; a caller that wants both has to make
// both calls.
void GABuriedManager::enhanceFinishedSuccessGA(qint64 index, const QString& fileName)
{
    if (isDemoFile(fileName))
        return;
    static const char* const keys[4] = {"VideoEnhPreviewFinishSuccess", "VideoColPreviewFinishSuccess",
                                        "PhotoEnhPreviewFinishSuccess", "PhotoColPreviewFinishSuccess"};
    countedEvent(enhanceCategory(index), enhanceKey(index, keys), number);
}

void GABuriedManager::enhanceExportSuccessGANew(qint64 index)
{
    static const char* const keys[4] = {"VideoEnhExportSuccess", "VideoColExportSuccess", "PhtotoEnhExportSuccess",
                                        "PhtotoColExportSuccess"};
    countedEvent(enhanceCategory(index), enhanceKey(index, keys), number);
}

// The label gives the output count before the input count, the reverse of the parameters: the
// seventh export with 5 files in and 3 out gives "7_3_5".
void GABuriedManager::enhanceExportFileGA(qint64 index, qint64 inputCount, qint64 outputCount)
{
    static const char* const keys[4] = {"VideoEnhExport", "VideoColExport", "PhtotoEnhExport", "PhtotoColExport"};
    countedEvent(enhanceCategory(index), enhanceKey(index, keys), [inputCount, outputCount](qint64 count) {
        return number(count) + QLatin1Char('_') + number(outputCount) + QLatin1Char('_') + number(inputCount);
    });
}

// Sends the number of files or items passed as num behind a prefix for the model, without a
// counter: model 2 with 4 gives "colorFace_4". A model outside 0 to 7 is still reported.
void GABuriedManager::enhanceExportModelNumGA(qint64 index, qint64 model, qint64 num)
{
    static const char* const keys[4] = {"VideoEnhExportModel", "VideoColExportModel", "PhtotoEnhExportModel",
                                        "PhtotoColExportModel"};
    // Indexed by the model number. Models 3 and 6 share a prefix, and so do 4 and 7, so the label
    // alone does not tell these pairs apart.
    static const char* const prefixes[8] = {"color_", "noise_", "colorFace_", "Face_", "General_", "anime_", "Face_",
                                            "General_"};
    const QString prefix = model >= 0 && model <= 7 ? QLatin1String(prefixes[model]) : QString(QLatin1String(""));
    VyAsyncGALog(enhanceCategory(index), enhanceKey(index, keys), prefix + number(num));
}

void GABuriedManager::enhanceExportSuccessGA(qint64 index, quint64 exportSize, qint64 exportCount, qint64 totalCount)
{
    static const char* const keys[4] = {"VideoEnhExportResult", "VideoColExportResult", "PhotoEnhExportResult",
                                        "PhotoColExportResult"};
    // Formatted before countedEvent() is entered, which keeps the work done under the counter lock
    // short.
    const QString size = Utilities::formattedFileSize(exportSize);
    countedEvent(enhanceCategory(index), enhanceKey(index, keys), [size, exportCount, totalCount](qint64 count) {
        // The order is running number, size, exported count, total count. With the size text left
        // as S, the second export of 3 out of 4 gives "2_S_3_4".
        return number(count) + QLatin1Char('_') + size + QLatin1Char('_') + number(exportCount) + QLatin1Char('_')
               + number(totalCount);
    });
}

// Joins five values in a fixed order: model, resolution, size, width and height. Whoever splits
// the label again relies on that order, so new values belong at the end. No counter is involved.
void GABuriedManager::enhanceFileInfo(qint64 index, qint64 AIModel, const QString& resolution, quint64 fileSize,
                                      qint64 fixWidth, qint64 fixHeight)
{
    static const char* const keys[4] = {"VideoEnhDpi", "VideoColDpi", "PhotoEnhDpi", "PhotoColDpi"};
    VyAsyncGALog(enhanceCategory(index), enhanceKey(index, keys),
                 QStringList{number(AIModel), resolution, Utilities::formattedFileSize(fileSize), number(fixWidth),
                             number(fixHeight)}
                     .join(QLatin1Char('_')));
}

// Call this when a download begins: AIModelDownloadGA() subtracts the value stored here from the
// time of its own call. It has to be in seconds, as nowSeconds() gives.
void GABuriedManager::setAIModelStartDownloadTime(double secondsSince1970)
{
    m_AIModelStartDownloadTime = secondsSince1970;
}

// Reports a finished download, whether it succeeded or not. Its moment is taken on entry, so call
// it as soon as the download ends; any delay before the call is counted as download time.
void GABuriedManager::AIModelDownloadGA(qint64 featureIndex, qint64 result, qint64 errorCode)
{
    m_AIModelStopDownloadTime = nowSeconds();
    // There are only two keys, hence two counters: function 0 counts as video and every other
    // function as image, independently of featureIndex.
    const QString key = Utilities::currentFunction() != 0 ? QStringLiteral("ImageDownLoad") : QStringLiteral("VideoDownLoad");
    // The label numbers the tools differently from the class: the photo tools 4 and 5 become 1 and
    // 2, the video tools 2 and 3 become 3 and 4. Any other index is reported as 0.
    qint64 page = 0;
    switch (featureIndex) {
    case 2: page = 3; break;
    case 3: page = 4; break;
    case 4: page = 1; break;
    case 5: page = 2; break;
    default: break;
    }
    const double seconds = m_AIModelStopDownloadTime - m_AIModelStartDownloadTime;
    countedEvent(QStringLiteral("EnhancerDownload"), key, [page, seconds, result, errorCode](qint64 count) {
        // Count, page, whole seconds and result: the second download for feature 4, taking 12.4
        // seconds with result 1, gives "2_1_12_1".
        QString label = number(count) + QLatin1Char('_') + number(page) + QString::asprintf("_%.0f_", seconds) + number(result);
        // The error code is added only when it is not 0, so a label has four parts or five; result
        // 0 with code 7 in the same example gives "2_1_12_0_7".
        if (errorCode != 0)
            label += QLatin1Char('_') + number(errorCode);
        return label;
    });
}
