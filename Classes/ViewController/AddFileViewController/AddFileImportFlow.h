#pragma once
// The import flow of an add-files zone, which the zone's owner drives: the refusal alert of the
// one-file pages, the import-failure sheet (and the format-request sheet its button asks for),
// and the import sheet, after which the zone's delegate learns whether files were added. A child
// of the zone it serves. Main thread.
#include <QObject>
#include <QPointer>

#include "CustomUI/View/AddFileView.h"

class AddFileImportFlow : public QObject, public AddFileViewFlow
{
    Q_OBJECT
public:
    // Gives the zone a flow of its own (a child of the zone) and answers it.
    static AddFileImportFlow* attach(AddFileView* zone);

    void refuseSeveralFiles(const QString& message) override;
    void showImportFailures(AddFileView& zone, const QList<ImportFailItem>& items) override;
    void importFiles(AddFileView& zone, const QStringList& paths) override;
    void showSubmitFormat() override;
    ImportWindowController* importWindow() const override;
    ImportFailDetailWindowController* importFailWindow() const override;
    SubmitFormatWindowController* submitWindow() const override;

private:
    explicit AddFileImportFlow(AddFileView* zone);

    QPointer<ImportWindowController> m_importWindow;
    QPointer<ImportFailDetailWindowController> m_importFailWindow;
    QPointer<SubmitFormatWindowController> m_submitWindow;
};
