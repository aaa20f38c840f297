#pragma once
// The add-files page of the AI features, in its least form (a placeholder line). Its kind
// (0 video, 1 photo) is set before the page is shown. The home container makes one at each entry
// into an AI tool. Main thread only.
#include <QWidget>

class QLabel;

class AIEnhanceAddFileViewController : public QWidget
{
    Q_OBJECT

public:
    explicit AIEnhanceAddFileViewController(QWidget* parent = nullptr);
    ~AIEnhanceAddFileViewController() override;

    QWidget* view();
    bool isViewLoaded() const { return m_viewLoaded; }

    quint64 fileType() const { return m_fileType; }
    void setFileType(quint64 value) { m_fileType = value; }

    // Returns at once; the page's view leaves the screen on the main queue.
    void removeAll();

    QLabel* placeholderLabel() const { return m_placeholder; }

protected:
    void viewDidLoad();

private:
    bool m_viewLoaded = false;
    quint64 m_fileType = 0;
    QLabel* m_placeholder = nullptr;
};
