#pragma once
// The analytics facade: one operation per usage event, built from four kinds of events sent into
// the analytics library. Fire-and-forget and safe on any thread: pages call it on the main thread,
// the repair engine on its queue.
#include <QMap>
#include <QSize>
#include <QString>
#include <QMap>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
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

    // The fixed events of the pages, one operation each, in the order of the pages' flow: history,
    // adding files, the repair list and results, advanced repair, preview and export, enhancement,
    // image expansion and the format request. Labels pass through as the caller gives them; a
    // text argument travels as a list of one.
    void repairHistorySaveGa(const QString& label);
    void repairHistoryPreviewGa(const QString& label);
    void addBtnClickGA();
    void add_SampleGA(const QString& label);
    void add_DragGA();
    void addingGA(const QString& label);
    void addingStopGA();
    void addedGA(const QStringList& labels);
    void clickAddFileGa(const QString& label);
    void startAddFileGa();
    void addFileResultGa(const QStringList& labels);
    void startAddSingleFileGa();
    void addSingleFileResultGa(const QStringList& labels);
    void repairClickAddGA();
    void repairDargAddGA();
    void repairRemoveGA(const QString& label);
    void repairClickGA(const QString& label);
    void repairClickStopGA(const QStringList& labels);
    void clickPreviewGA(const QStringList& labels);
    void repairedClickAddGa();
    void repairedClickProFixGa(const QStringList& labels);
    void repairedClickRemoveGa(const QStringList& labels);
    void repairedClickRepairGa(const QStringList& labels);
    void repairedClickChangeGa(const QStringList& labels);
    void repairedClickSaveGa(const QStringList& labels);
    void removeGa(const QStringList& labels);
    void clickRepairFileGa(const QStringList& labels);
    void resultPreviewGA(const QStringList& labels);
    void clickReportGA(const QStringList& labels);
    void triggerReportGA(const QStringList& labels);
    void clickSaveFileGa(const QStringList& labels);
    void startSaveFileGa();
    void saveFileResultGa(const QStringList& labels);
    void advnacedShowGa(const QStringList& labels);
    void advnacedChangeGa();
    void advnacedCloseGa();
    void advnacedHowGa();
    void advnacedNextGa();
    void advnacedConfirmGa();
    void advnacedTrigerGa(const QStringList& labels);
    void advnacedResultGa(const QStringList& labels);
    void previewShowGa(const QStringList& labels);
    void previewCloseGa();
    void previewAdvancedGa();
    void previewFeedbackGa();
    void previewChangeGa();
    void previewSaveGa(const QStringList& labels);
    void saveShowGa();
    void saveResultGa(const QStringList& labels);
    void saveStopGa(const QStringList& labels);
    void triggerEnhanceGA(const QStringList& labels);
    void resultEnhanceGA(const QStringList& labels);
    void stopEnhanceGA(const QStringList& labels);
    void clickExpandGa();
    void triggerExpandAddGa();
    void addExpandFileGa(const QStringList& labels);
    void aiExpandBtnShowGA(const QStringList& labels);
    void aiExpandBtnShowGA(const QString& label) { aiExpandBtnShowGA(QStringList{label}); }
    void clickAIExpandBtnGA(const QStringList& labels);
    void clickAIExpandBtnGA(const QString& label) { clickAIExpandBtnGA(QStringList{label}); }
    void showAIExpandTutorialGA();
    void showAIExpandPageGA();
    void userSelectImageGA();
    void aiExpandStartGA(const QStringList& labels);
    void aiExpandStartGA(const QString& label) { aiExpandStartGA(QStringList{label}); }
    void expandSuccess(const QStringList& labels);
    void expandSuccess(const QString& label) { expandSuccess(QStringList{label}); }
    void expandFailGA(const QStringList& labels);
    void expandFailGA(const QString& label) { expandFailGA(QStringList{label}); }
    void clickExportButtonGA();
    void clickPromptRules();
    void backPhotorepair();
    void clickUpvote();
    void clickDownvote();
    void clickRepairFormatUpload();
    void formatInputStart();
    void formatUploadSuccess(const QStringList& labels);
    void formatUploadSuccess(const QString& label) { formatUploadSuccess(QStringList{label}); }

    // Sample files of the enhancement pages, by exact file name (not a path).
    static bool isDemoFile(const QString& fileName);

    // Recorded values.
    void setEnhanceStartTime(double secondsSince1970) { m_enhanceStartTime = secondsSince1970; }
    double enhanceStartTime() const { return m_enhanceStartTime; }
    double enhanceFinishTime() const { return m_enhanceFinishTime; }
    double AIModelStartDownloadTime() const { return m_AIModelStartDownloadTime; }
    double AIModelStopDownloadTime() const { return m_AIModelStopDownloadTime; }
    void setEnhanceExportFileSize(double value) { m_enhanceExportFileSize = value; }
    double enhanceExportFileSize() const { return m_enhanceExportFileSize; }
    void setEnhanceExportSuccessCount(quint64 value) { m_enhanceExportSuccessCount = value; }
    quint64 enhanceExportSuccessCount() const { return m_enhanceExportSuccessCount; }

    // Operations the pages call at the moments their names say, which send nothing.
    void addFileGA() {}
    void addWindowAddGA() {}
    void removeFileGA() {}
    void previewGA() {}
    void ResultPageGA() {}
    void RepairAllSucessGA() {}
    void RepairPartSucessGA() {}
    void RepairAllFailedGA() {}
    void RepairResultGA(const QVariant&) {}
    void addRepairWindowGA(const QVariant&, bool) {}
    void exportStopGA() {}
    void ExportSuccessGA() {}
    void proRepairGA(const QVariant&, bool) {}
    void proRepairAddMatchFileGA(const QVariant&, bool) {}
    void proRepairAllGA(const QVariant&, const QVariant&, bool) {}
    void proRepairResult(const QVariant&) {}
    void ErrorCodeGA(const QVariant&, const QVariant&) {}
    void repairFileDimensionsGA(const QVariant&) {}

    // Counted events: the count lives in the user defaults, and reading, raising, sending and
    // storing it is one step, so two threads never send the same count.
    void functionSelectedGA(qint64 functionIndex);
    void exportSingleFileGA();
    void enhanceAddFileGA(qint64 index);
    void demoFileClickedGA(qint64 index, qint64 sample);
    // formats: format -> number of files.
    void enhanceAddFileSuccessGA(qint64 index, const QMap<QString, qint64>& formats);
    void fastEnhanceClickedGA(qint64 index);
    void enhanceStartGA(qint64 index, const QString& fileName);
    void enhanceStopGA(qint64 index, const QString& fileName);
    void enhanceFinishedGA(qint64 index, const QString& fileName, bool succeed);
    void enhanceFinishedSuccessGA(qint64 index, const QString& fileName);
    void enhanceExportSuccessGANew(qint64 index);
    void enhanceExportFileGA(qint64 index, qint64 inputCount, qint64 outputCount);
    void enhanceExportModelNumGA(qint64 index, qint64 model, qint64 num);
    void enhanceExportSuccessGA(qint64 index, quint64 exportSize, qint64 exportCount, qint64 totalCount);
    void enhanceFileInfo(qint64 index, qint64 AIModel, const QString& resolution, quint64 fileSize, qint64 fixWidth,
                         qint64 fixHeight);
    void setAIModelStartDownloadTime(double secondsSince1970);
    void AIModelDownloadGA(qint64 featureIndex, qint64 result, qint64 errorCode);

private:
    GABuriedManager();
    void localAsyncCoreFuncReport(const QString& eventType, const QString& name, const QString& category,
                                  const QString& action, const std::optional<QStringList>& labels);
    enum class NameSource { Page, Tool, Feedback, Empty };
    enum class ReportKind { Event, Core, Framed };
    void report(ReportKind kind, NameSource source, const QString& category, const QString& action,
                const std::optional<QStringList>& labels);
    void plainEvent(const QString& category, const QString& action);
    void countedEvent(const QString& category, const QString& key, const std::function<QString(qint64 count)>& label);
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
    std::atomic<double> m_enhanceStartTime{0};
    std::atomic<double> m_enhanceFinishTime{0};
    std::atomic<double> m_enhanceExportFileSize{0};
    std::atomic<quint64> m_enhanceExportSuccessCount{0};
    std::once_flag m_initOnce;
};
