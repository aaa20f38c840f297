#pragma once
// The analytics facade: one operation per usage event, built from four kinds of events sent into
// the analytics library. Fire-and-forget and safe on any thread: pages call it on the main thread,
// the repair engine on its queue.
#include <QSize>
#include <QString>
#include <QMap>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <optional>

class GABuriedManager
{
public:
    static GABuriedManager& defaultManager();

    // Decimal reply code of the last failed quick repair / of every advanced repair call.
    QString repairErrorCode() const;
    void setRepairErrorCode(const QString& value);
    QString proRepairErrorCode() const;
    void setProRepairErrorCode(const QString& value);

    // Page names. coreFuncName and coreFuncNameFeedBack share one stored name.
    QString coreFuncName();
    QString repairCoreFuncName();
    QString coreFuncNameFeedBack();
    QString coreFuncNameOther() const;

    // Set-up (shell).
    void initApplicationGALog();
    void setAppLaunchTime(double secondsSince1970);
    double appLaunchTime() const { return m_appLaunchTime; }
    // Sends this machine's system ("Linux_<distribution>_<version>", from the distribution's
    // os-release) and the size in device pixels of the screen the main window is on.
    void startGA();
    static QString systemName();
    static QSize screenPixelSize();
    void setFirstLaunch(bool value) { m_firstLaunch = value; }
    bool firstLaunch() const { return m_firstLaunch; }
    // Hands the signed-in e-mail and a fresh dimension string to the analytics library.
    void updateDimension();
    // The custom dimensions sent with every hit: "&cd1=...&cd14=..." (also sets the e-mail).
    QString gaDimension();
    // The brand reported for an exact site tag; a null string for a tag not in the table.
    static QString brandForSiteTag(const QString& siteTag);
    void cancelAll();

    // Repair loop events.
    void startRepairAllFileGa(const QStringList& labels);
    void startRepairFileGa(const QStringList& labels);
    void triggerRepairGA(const QStringList& labels);
    void repairedGA(const QStringList& labels);
    void repairFileResultGa(const QStringList& labels);
    void repairAllFileResultGa(const QStringList& labels);
    void ProRepairSuccessGA(const QString& extension, bool isSuccessProFix);

    // Shell, home and account events.
    void firstLaunchGa();
    void userRetentionGa(const QStringList& labels);
    void titleBarCloseGa();
    void exitGa();
    void clickFeedbackFromExit();
    void addBackHomeGA();
    void titleBarRegisterGa();
    void registerShowOtherGa();
    void homeClickVideoGa();
    void homeClickImgGa();
    void homeClickDocGa();
    void homeClickAudioGa();
    void repairHistoryClickGa();

    // Counted events: the count lives in the user defaults.
    void functionSelectedGA(qint64 functionIndex);
    void setAIModelStartDownloadTime(double secondsSince1970);
    void AIModelDownloadGA(qint64 featureIndex, qint64 result, qint64 errorCode);

    // Adding files: the import sheets and the add-files zone. The enhancement kinds are 2 video
    // enhancement, 3 video colorization, 4 photo enhancement, 5 photo colorization; formats maps
    // a lower-case extension to its number of files.
    void add_SampleGA(const QString& sampleName);
    void addingStopGA();
    void addedGA(const QStringList& labels);
    void addFileResultGa(const QStringList& labels);
    void startAddSingleFileGa();
    void addSingleFileResultGa(const QStringList& labels);
    void enhanceAddFileGA(quint64 kind);
    void enhanceAddFileSuccessGA(quint64 kind, const QMap<QString, qint64>& formats);
    void clickRepairFormatUpload();
    void formatInputStart();
    // The requested formats and the time the sheet was open, one new-model event.
    void formatUploadSuccess(const QStringList& values);

private:
    GABuriedManager();
    void localAsyncCoreFuncReport(const QString& eventType, const QString& name, const QString& category,
                                  const QString& action, const std::optional<QStringList>& labels);
    enum class NameSource { Page, Tool, Feedback, Empty };
    void framedReport(NameSource source, const QString& category, const QString& action,
                      const std::optional<QStringList>& labels);
    QString nameFor(NameSource source);
    void storeName(const QString& name);

    mutable std::mutex m_mutex;
    QString m_repairErrorCode;
    QString m_proRepairErrorCode;
    QString m_coreFuncName;
    QString m_repairCoreFuncName;
    std::atomic<double> m_appLaunchTime{0};
    std::atomic<bool> m_firstLaunch{false};
    std::atomic<double> m_AIModelStartDownloadTime{0};
    std::atomic<double> m_AIModelStopDownloadTime{0};
    std::once_flag m_initOnce;
};
