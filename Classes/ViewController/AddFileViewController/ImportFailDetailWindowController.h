#pragma once
// The sheet that lists the files an import did not add, one row each with the file's name and
// the reason, and offers to request support for a format. Its answer: 1 closed (OK, the second
// button, Escape or the window manager's close), -1 the user wants to request a format (the
// opener then shows the format-request sheet). It changes nothing itself.
//
// Main thread. The request click is answered 0.5 s later on the dispatch clock, and only while
// the sheet is still open: a click after OK changes nothing.
#include <QList>
#include <QString>

#include <utility>

#include <ZuDizudor/VyTableRowView.h>
#include <ZuDizudor/VyTableView.h>

#include "Model/ImportFailItem.h"
#include "WindowController/SheetWindowController.h"

class QFont;
class QLabel;
class VySelectView;
class VyTButton;
class VyTView;

class ImportFailDetailWindowController : public SheetWindowController,
                                         public VyTableViewDelegate,
                                         public VyTableRowViewDelegate
{
    Q_OBJECT
public:
    static ImportFailDetailWindowController* importWindowController(const QList<ImportFailItem>& failItems,
                                                                    bool isAllFail);
    ~ImportFailDetailWindowController() override;

    // The image-expansion variant; before the sheet begins.
    void setAIExpandImageType();

    QList<ImportFailItem> failItems() const { return m_failItems; }
    bool isAllFail() const { return m_isAllFail; }
    bool isAiExpand() const { return m_isAiExpand; }

    // Presents the sheet; afterwards lays it out and reloads the table on the main queue.
    void beginSheetCompletionHandler(CompletionHandler handler);

    static QString reasonText(quint64 reason);
    // The part of text that fits on the first line of a box width wide in font, and the rest.
    // Both empty for an empty text or a width of 0 or less.
    static std::pair<QString, QString> splitTextForFirstLine(const QString& text, const QFont& font, double width);

    // Views, for the openers' tests.
    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* subLabel() const { return m_subLabel; }
    QLabel* tipLabel() const { return m_tipLabel; }
    QLabel* submitLabel() const { return m_submitLabel; }
    VySelectView* submitFormatSelectedView() const { return m_submitFormatSelectedView; }
    VyTableView* tableView() const { return m_tableView; }
    VyTButton* okBtn() const { return m_okBtn; }
    // The title's vertical offset from its centred place (0, or -20 beside the sub-line).
    int titleLabelCenterY() const { return m_titleLabelCenterY; }

    // VyTableViewDelegate
    qint64 numberOfRowsInTableView(VyTableView* tableView) override;
    QWidget* viewForTableColumn(VyTableView* tableView, const QString& column, qint64 row) override;
    double heightOfRow(VyTableView* tableView, qint64 row) override;
    VyTableRowView* rowViewForRow(VyTableView* tableView, qint64 row) override;
    bool shouldSelectRow(VyTableView*, qint64) override { return false; }
    bool shouldEditTableColumn(VyTableView*, const QString&, qint64) override { return false; }

public slots:
    void okAction();
    void cancelBtnAction();
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    ImportFailDetailWindowController();
    void windowDidLoad();
    void requestFormat();

    QList<ImportFailItem> m_failItems;
    bool m_isAllFail = false;
    bool m_isAiExpand = false;
    int m_titleLabelCenterY = 0;

    VyTView* m_mainView = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_subLabel = nullptr;
    QLabel* m_tipLabel = nullptr;
    QLabel* m_submitLabel = nullptr;
    QLabel* m_submitIcon = nullptr;
    VySelectView* m_submitFormatSelectedView = nullptr;
    VyTableView* m_tableView = nullptr;
    VyTButton* m_okBtn = nullptr;
};
