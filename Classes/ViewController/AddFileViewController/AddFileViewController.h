#pragma once
// The add-files page of one repair kind (0 video, 1 photo, 6 document, 7 audio). Its kind and its
// owner are set before the page is shown; the owner is held weakly. Main thread only.
#include <QPointer>
#include <QWidget>

#include "Model/RepairFileType.h"

class AddFileViewController : public QWidget
{
    Q_OBJECT

public:
    explicit AddFileViewController(QWidget* parent = nullptr);
    ~AddFileViewController() override;

    RepairFileType fileType() const { return m_fileType; }
    void setFileType(RepairFileType value) { m_fileType = value; }
    QObject* delegate() const { return m_delegate; }
    void setDelegate(QObject* delegate) { m_delegate = delegate; }

    // Returns at once; on the main queue the page then forgets its files and shows its empty
    // add-files state again.
    void removeAll();
    // For the page of the current tool only: detaches the page from the repair engine and ends
    // its repair list. True when a repair was running there (it is stopped); false otherwise,
    // and at once when the page's kind is not the current tool.
    bool removeEndAll();

    // What the page holds: the files it lists and whether it shows its empty state.
    qsizetype fileCount() const { return m_fileCount; }
    void setFileCount(qsizetype count);
    bool isShowingEmptyState() const { return m_fileCount == 0; }

private:
    RepairFileType m_fileType = 0;
    QPointer<QObject> m_delegate;
    qsizetype m_fileCount = 0;
};
