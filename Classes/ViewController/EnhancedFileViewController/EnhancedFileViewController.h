#pragma once
// The enhancement workspace, in its least form: what it does when the user leaves it through
// the title bar's Home control ("EnhancementStoppedNotification", posted on the main thread by
// the home container), and the files and page type it is opened with. It observes for its whole
// life. While shown it holds the repair engine's delegate slot of its kind with a delegate that
// does nothing, so the repair list of that kind hears no engine callbacks until its owner takes
// the slot back. Main thread only.
#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

#include "NotificationCenter.h"

class FileModel;
class QeZirozazevData;
class QTimer;
class RepairFileDelegate;

// Nil sender, no user info.
inline const QString EnhancementStoppedNotification = QStringLiteral("EnhancementStoppedNotification");

class EnhancedFileViewController : public QWidget
{
    Q_OBJECT

public:
    explicit EnhancedFileViewController(QWidget* parent = nullptr);
    ~EnhancedFileViewController() override;

    // The files to work on (from a repair list: one repaired output).
    QList<std::shared_ptr<FileModel>> fileModels() const { return m_fileModels; }
    void setFileModels(const QList<std::shared_ptr<FileModel>>& models) { m_fileModels = models; }
    // Page type: 2 video enhancement, 3 video colorization, 4 photo enhancement, 5 photo
    // colorization (0 and 1 are the repair pages of video and photo).
    qint64 fileType() const { return m_fileType; }
    void setFileType(qint64 value) { m_fileType = value; }
    // The repair kind whose engine delegate slot the page takes: video for 0, 2 and 3, photo for
    // 1, 4 and 5; none (8) for anything else.
    static quint64 repairKindOfPageType(qint64 pageType);

    // The engine job of the running enhancement, if any.
    std::shared_ptr<QeZirozazevData> job() const { return m_job; }
    void setJob(std::shared_ptr<QeZirozazevData> job) { m_job = std::move(job); }

    bool isBack() const { return m_isBack; }
    bool isPreviewPlaying() const { return m_previewPlaying; }
    void setPreviewPlaying(bool playing) { m_previewPlaying = playing; }
    // The progress timer of a running enhancement.
    QTimer* progressTimer() const { return m_progressTimer; }

    // The user went back home: stop the preview and, when an enhancement runs, the enhancement
    // (its engine job, the engine's temporary files off the main thread, the timer).
    void enhancementStopped();

protected:
    void showEvent(QShowEvent* event) override;

private:
    NotificationCenter::Observer m_stoppedObserver = 0;
    QList<std::shared_ptr<FileModel>> m_fileModels;
    qint64 m_fileType = -1;
    std::shared_ptr<QeZirozazevData> m_job;
    QTimer* m_progressTimer = nullptr;
    std::shared_ptr<RepairFileDelegate> m_repairDelegate;
    bool m_isBack = false;
    bool m_previewPlaying = false;
};
