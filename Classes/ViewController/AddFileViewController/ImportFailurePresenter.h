#pragma once
// What a page does when an import reports files it did not add: it opens the import-failure
// sheet with the import's items, and the format-request sheet half a second after the user asked
// for a format there. A page owns one as a child object; it observes the failure notification from
// its creation and stops observing when the page goes.
//
// Pages nest (the repair list lies inside the add-files page): a presenter whose page is not on
// screen leaves the notification to the others, and while one failure sheet is open no second one
// opens, so one import shows one sheet. Main thread; a post from another thread is handled on the
// main queue.
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include "NotificationCenter.h"

class ImportFailDetailWindowController;
class SubmitFormatWindowController;
class QWidget;

class ImportFailurePresenter : public QObject
{
    Q_OBJECT
public:
    explicit ImportFailurePresenter(QWidget* page);
    ~ImportFailurePresenter() override;

    // The two sheets while this presenter shows them; null otherwise.
    ImportFailDetailWindowController* importWindow() const;
    SubmitFormatWindowController* submitWindow() const;

    // userInfo as the import sheet posts it: "failItems" and "noneSuccessItems". Empty items show
    // nothing; nor does a second call while a failure sheet is open.
    void showImportFailDetail(const QVariantMap& userInfo);

private:
    bool pageOnScreen() const;

    QPointer<QWidget> m_page;
    NotificationCenter::Observer m_observer = 0;
    QPointer<ImportFailDetailWindowController> m_importWindow;
    QPointer<SubmitFormatWindowController> m_submitWindow;
};
