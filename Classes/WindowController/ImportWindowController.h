#pragma once
// The import progress sheet that every way of adding files ends in. The caller sets the paths
// and the flags, then presents it; on its first show the sheet picks its variant from the shell's
// state (the repair import, or the enhancement import on the photo and video enhancement and
// colorization pages), wakes the kind's repair service, imports the paths one by one into the
// repair engine on a global queue, shows the current name, the progress and a counter, and ends
// itself, reporting through the named notifications below. Its completion always gets 1.
//
// Threads: the widget and every view change run on the main thread. The loop is one global-queue
// job over a State shared with the sheet: the cancel flag and the counters are atomic, the
// failure list and the format counts are written only by the loop and read on the main thread
// after it ended. The loop reaches the sheet only through main-queue posts that check a QPointer,
// so a sheet gone early is never touched.
//
// Escape and the window manager's close: Cancel while importing, OK on the finish page.
#include <QMap>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

#include "Model/ImportFailItem.h"
#include "Model/RepairFileType.h"
#include "WindowController/SheetWindowController.h"

class GradientProgressView;
class QLabel;
class QStackedLayout;
class VyTButton;

// Names of the import's end notifications; see ImportWindowController for when each is posted.
// The number an Objective-C post would carry as its object travels in the userInfo here, under
// kImportSucceedCountKey, because NotificationCenter's object is an identity, not a value.
inline const QString kImportFileFinishedNotification = QStringLiteral("kImportFileFinishedNotification");
inline const QString kImportFileFailedDetailNotification = QStringLiteral("kImportFileFailedDetailNotification");
inline const QString kImportEnhanceFileFinishedNotification = QStringLiteral("kImportEnhanceFileFinishedNotification");
inline const QString kImportSucceedCountKey = QStringLiteral("succeedCount");

class ImportWindowController : public SheetWindowController
{
    Q_OBJECT
public:
    static ImportWindowController* importWindowController(const QStringList& filePaths);
    ~ImportWindowController() override;

    // Set before the sheet is presented.
    QStringList filePaths() const { return m_filePaths; }
    bool isDragAdd() const { return m_isDragAdd; }
    void setIsDragAdd(bool value) { m_isDragAdd = value; }
    bool isFromDrag() const { return m_isFromDrag; }
    void setIsFromDrag(bool value) { m_isFromDrag = value; }
    QStringList notSupportedPaths() const { return m_notSupportedPaths; }
    void setNotSupportedPaths(const QStringList& value) { m_notSupportedPaths = value; }
    quint64 fileType() const { return m_fileType; }
    void setFileType(quint64 value) { m_fileType = value; }
    quint64 btnTag() const { return m_btnTag; }
    void setBtnTag(quint64 value) { m_btnTag = value; }
    // The caller is the enhancement workspace's change-file button: OK with nothing added posts
    // nothing.
    bool isEnhancedView() const { return m_isEnhancedView; }
    void setIsEnhancedView(bool value) { m_isEnhancedView = value; }

    // The count of files that an enhancement import refused as too large, process-wide (kept in
    // Utilities, where the engine counts them). Any thread.
    static void setOversizeFileCount(qint32 count);
    static qint32 oversizeFileCount();
    // Imports whose background work has not yet ended (tests wait for none before they end).
    static qint32 runningImports();

    // 999 once the enhancement import started, 0 for the repair import.
    int functionNum() const { return m_functionNum; }
    // After the loop ended (main thread).
    qint64 succeedCount() const;
    QList<ImportFailItem> failItems() const;

    // Views, for the pages' tests.
    QLabel* titleText() const { return m_titleText; }
    QLabel* fileNameText() const { return m_fileNameText; }
    QLabel* indexText() const { return m_indexText; }
    QLabel* importCountText() const { return m_importCountText; }
    GradientProgressView* progressView() const { return m_progress; }
    VyTButton* cancelBtn() const { return m_cancelBtn; }
    VyTButton* okBtn() const { return m_okBtn; }
    bool showsFinishPage() const;

    // The preset enhancement model of a file: the page type (2 to 5) and the file's base name.
    // Nothing for other page types.
    static std::optional<qint32> presetSelectedModel(RepairFileType pageType, const QString& baseName);

public slots:
    void cancelButtonAction();
    void okAction();
    void reject() override;

signals:
    // Every progress change, on the main thread: the fraction done and the counter text.
    void progressChanged(double fraction, const QString& index);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct State;
    ImportWindowController();
    void windowDidLoad();
    void startImport();
    void startImportEnhance();
    void finishRepairImport();
    void finishEnhanceImport();
    void endSheet();
    void postFailDetail();
    void showFinishPage(const QString& text, bool highlighted, qint64 number);
    // Main thread: one file done.
    void advance();
    void showFileName(const QString& path);

    QStringList m_filePaths;
    bool m_isDragAdd = false;
    bool m_isFromDrag = false;
    QStringList m_notSupportedPaths;
    quint64 m_fileType = 0;
    quint64 m_btnTag = 0;
    bool m_isEnhancedView = false;
    int m_functionNum = 0;
    bool m_loaded = false;
    bool m_okDone = false;
    qint64 m_done = 0; // main thread
    std::shared_ptr<State> m_state;

    QStackedLayout* m_pages = nullptr;
    QWidget* m_progressContainer = nullptr;
    QWidget* m_finishContainer = nullptr;
    QLabel* m_titleText = nullptr;
    QLabel* m_fileNameText = nullptr;
    QLabel* m_indexText = nullptr;
    QLabel* m_importCountText = nullptr;
    GradientProgressView* m_progress = nullptr;
    VyTButton* m_cancelBtn = nullptr;
    VyTButton* m_okBtn = nullptr;
};
