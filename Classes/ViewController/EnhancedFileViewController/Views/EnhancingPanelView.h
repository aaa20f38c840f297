#pragma once
// The right-hand box's enhancing panel: a title, the loading picture, the percentage or the error
// icon, a tip, three rows of a name and its value (the file, the count, the elapsed time) and the
// Retry, cloud Retry and Stop/Cancel buttons. It draws the running and the failure look; what
// the buttons do is the page's. Main thread.
#include <QWidget>

class EnhancementLoadingImageView;
class QLabel;
class VyTButton;

class EnhancingPanelView : public QWidget
{
    Q_OBJECT

public:
    explicit EnhancingPanelView(QWidget* parent = nullptr);

    // The look at every start and retry: "Enhancing..." or "Colorizing...", 0%, the file's name,
    // "0/1", "00:00:00", Stop.
    void showRunningLook(bool colorizer, const QString& fileName);
    // "Enhancement failed", the error icon, Retry and Cancel.
    void showFailureLook();

    QLabel* enhancingTitle() const { return m_enhancingTitle; }
    EnhancementLoadingImageView* animeView() const { return m_animeView; }
    QLabel* enhanceProgress() const { return m_enhanceProgress; }
    QLabel* enhanceErrorIcon() const { return m_enhanceErrorIcon; }
    QLabel* enhancingTip() const { return m_enhancingTip; }
    QLabel* label(int row) const { return m_labels[row]; }
    QLabel* info(int row) const { return m_infos[row]; }
    VyTButton* enhanceRetryBtn() const { return m_enhanceRetryBtn; }
    VyTButton* cloudRetryBtn() const { return m_cloudRetryBtn; }
    VyTButton* stopCancelBtn() const { return m_stopCancelBtn; }

private:
    void buildHead();
    void buildFacts();
    void buildButtons();

    QLabel* m_enhancingTitle = nullptr;
    EnhancementLoadingImageView* m_animeView = nullptr;
    QLabel* m_enhanceProgress = nullptr;
    QLabel* m_enhanceErrorIcon = nullptr;
    QLabel* m_enhancingTip = nullptr;
    QLabel* m_labels[3] = {};
    QLabel* m_infos[3] = {};
    VyTButton* m_enhanceRetryBtn = nullptr;
    VyTButton* m_cloudRetryBtn = nullptr;
    VyTButton* m_stopCancelBtn = nullptr;
};
