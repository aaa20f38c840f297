#include "FeedbackManager.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <mutex>

#include <zip.h>

#include <QeFeedback/VyFConfigManager.h>
#include <QeFeedback/VyFFeedback.h>
#include <ZoDuzeDod/VyLog.h>

#include "Dispatch.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/InfoPlistModel.h"
#include "Utilities/QeLog.h"
#include "XPCConnection.h"

namespace {

std::mutex g_observerMutex;
std::function<void(const QString&)> g_observer;

constexpr int crashUploadAttempts = 3;

// Crash uploads run one after another: archives are named by the second, and two uploads at once
// would remove each other's archive. Never released: it may still be busy when the process ends.
DispatchQueue& crashUploadQueue()
{
    static auto* queue = new std::shared_ptr<DispatchQueue>(
        DispatchQueue::createSerial(QStringLiteral("com.repair.crashUploadQueue")));
    return **queue;
}

// The newest report of the service: names hold the service name in any letter case and sort by
// their date.
QString newestCrashReport(const QString& folder, const QString& serviceName)
{
    if (folder.isEmpty() || serviceName.isEmpty())
        return {};
    QStringList names;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (name.contains(serviceName, Qt::CaseInsensitive))
            names.append(name);
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int order = QString::localeAwareCompare(a.toCaseFolded(), b.toCaseFolded());
        return order != 0 ? order < 0 : a < b;
    });
    return names.isEmpty() ? QString() : names.last();
}

// Archives the folder as "zip -r" run from its parent would: every entry under the folder's own
// name, folders with a trailing slash. The archive itself (inside the folder) is left out, and so
// are links and anything that is neither a file nor a folder. False, with no archive left, on
// any failure.
bool archiveFolder(const QString& folder, const QString& archivePath)
{
    const QString root = QFileInfo(folder).fileName();
    const QString archiveAbsolute = QFileInfo(archivePath).absoluteFilePath();
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!archive) {
        qWarning() << "crash upload: cannot create the log archive, libzip error" << error;
        return false;
    }
    bool ok = zip_dir_add(archive, (root + QLatin1Char('/')).toUtf8().constData(), ZIP_FL_ENC_UTF_8) >= 0;
    const QDir base(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (ok && it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink() || info.absoluteFilePath() == archiveAbsolute)
            continue;
        const QByteArray entry = (root + QLatin1Char('/') + base.relativeFilePath(path)).toUtf8();
        if (info.isDir()) {
            ok = zip_dir_add(archive, (entry + '/').constData(), ZIP_FL_ENC_UTF_8) >= 0;
        } else if (info.isFile()) {
            // The size as of now: a log that grows meanwhile is cut there.
            zip_source_t* source = zip_source_file(archive, QFile::encodeName(path).constData(), 0, info.size());
            if (!source) {
                ok = false;
            } else if (zip_file_add(archive, entry.constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
                zip_source_free(source);
                ok = false;
            }
        }
    }
    if (ok && zip_close(archive) == 0)
        return true;
    qWarning() << "crash upload: cannot write the log archive:" << zip_strerror(archive);
    zip_discard(archive);
    QFile::remove(archivePath);
    return false;
}

void uploadCrashReport(const QString& serviceName)
{
    if (VyFConfigManager::shared().endpoint(QStringLiteral("/upload")).isEmpty()) {
        qInfo().noquote() << "crash upload: no server is configured; the crash report stays on this machine";
        return;
    }
    const QString logFolder = VyLog::shared().logPath();
    if (logFolder.isEmpty())
        return;

    const QString report = newestCrashReport(XPCConnection::crashReportDirectory(), serviceName);
    QString reportCopy;
    if (!report.isEmpty()) {
        reportCopy = logFolder + QLatin1Char('/') + report;
        // A failed copy is ignored: the logs alone are still worth sending.
        QFile::copy(XPCConnection::crashReportDirectory() + QLatin1Char('/') + report, reportCopy);
    }

    const QString archiveName = QStringLiteral("%1.zip").arg(QDateTime::currentSecsSinceEpoch());
    const QString archivePath = logFolder + QLatin1Char('/') + archiveName;
    QFile::remove(archivePath);
    if (!archiveFolder(logFolder, archivePath))
        return; // the copied report stays, as the logs do

    const QString email = InfoPlistModel::crashUploadEmail();
    const QString productID = InfoPlistModel::crashUploadProductID();
    int result = -1;
    for (int attempt = 0; attempt < crashUploadAttempts && result != 0; ++attempt)
        result = VyFFeedback::uploadLargeFile(archivePath, serviceName, archiveName, email, productID, false);
    if (result != 0)
        qWarning().noquote() << "crash upload: gave up on the report of" << serviceName;

    QFile::remove(archivePath);
    if (!reportCopy.isEmpty())
        QFile::remove(reportCopy);
}

} // namespace

bool FeedbackManager::showFeedBack()
{
    VyFConfigManager& config = VyFConfigManager::shared();
    config.setProductID(InfoPlistModel::pid());
    if (InfoPlistModel::isRegionalSiteTag())
        config.setIsBrellwick(true);
    config.setProductSupportUrl(InfoPlistModel::supportURL().toString());
    config.setThemeColor(ColorRepair::themeColor());
    config.setBorderColor(ColorRepair::dividerLineColor2());
    config.setWindowBgColor(ColorRepair::buyWindowBgColor());
    config.setWindowTitleColor(ColorRepair::fontColor1());
    config.setButtonCornerRadius(6.0);
    config.setTextColor(ColorRepair::fontColor2());
    config.setTitleColor(ColorRepair::fontColor1());
    config.setSubtitleColor(ColorRepair::fontColor1());
    config.setPlaceHolderColor(ColorRepair::fontColor4());
    config.setErrorColor(QColor(239, 70, 66));
    config.setIsVerticalGradient(true);
    config.setLinkColor(ColorRepair::themeColor());
    config.setCircleProgressBgColor(ColorRepair::buyWindowBgColor());
    config.setCircleProgressColor(config.themeColor());
    config.setCheckBoxImageName(QStringLiteral("CheckOut"));
    config.setOkImageName(QStringLiteral("FeedbackSuccess"));
    config.setExclamationImageName(QStringLiteral("FeedbackFailed"));
    config.setWaittingImageName(QStringLiteral("Registering"));
    const QList<VyTColor> blue{ColorRepair::themeColor(), QColor(89, 169, 255), QColor(32, 109, 255),
                               QColor::fromRgbF(48 / 255.0, 133 / 255.0, 1.0, 0.4)};
    config.setSubmitButtonColors(blue);
    config.setSubmitTitleColors({QColor(251, 251, 252)});
    config.setRightButtonColors(blue);
    config.setRightTitleColors({QColor(Qt::white)});
    config.setLeftButtonColors({QColor(239, 160, 0), QColor(255, 224, 30), QColor(185, 106, 4), QColor(239, 160, 0)});
    config.setFeedbackDidSubmit([] {});
    if (config.endpoint(QStringLiteral("/feedback")).isEmpty()) {
        // The build names no feedback server (a ".invalid" placeholder): a window whose message
        // could never be sent would only have the user type it in vain.
        QeLogInfo(QStringLiteral("Feedback: this build configures no feedback server"));
        return false;
    }
    VyFFeedback::show();
    return true;
}

void FeedbackManager::reportServiceCrashed(const QString& serviceName)
{
    qWarning().noquote() << "repair service crashed:" << serviceName;
    std::function<void(const QString&)> observer;
    {
        std::lock_guard lock(g_observerMutex);
        observer = g_observer;
    }
    if (observer)
        observer(serviceName);
    crashUploadQueue().sync([&serviceName] { uploadCrashReport(serviceName); });
}

void FeedbackManager::setCrashReportObserverForTesting(std::function<void(const QString& serviceName)> observer)
{
    std::lock_guard lock(g_observerMutex);
    g_observer = std::move(observer);
}
