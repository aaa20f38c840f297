#pragma once
// The enhancement workspace, in its least form: what it does when the user leaves it through
// the title bar's Home control ("EnhancementStoppedNotification", posted on the main thread by
// the home container). It observes for its whole life. Main thread only.
#include <QString>
#include <QWidget>

#include <memory>

#include "NotificationCenter.h"

class QeZirozazevData;
class QTimer;

// Nil sender, no user info.
inline const QString EnhancementStoppedNotification = QStringLiteral("EnhancementStoppedNotification");

class EnhancedFileViewController : public QWidget
{
    Q_OBJECT

public:
    explicit EnhancedFileViewController(QWidget* parent = nullptr);
    ~EnhancedFileViewController() override;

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

private:
    NotificationCenter::Observer m_stoppedObserver = 0;
    std::shared_ptr<QeZirozazevData> m_job;
    QTimer* m_progressTimer = nullptr;
    bool m_isBack = false;
    bool m_previewPlaying = false;
};
