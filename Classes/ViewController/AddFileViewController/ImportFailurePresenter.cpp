#include "ViewController/AddFileViewController/ImportFailurePresenter.h"

#include <QApplication>
#include <QThread>
#include <QWidget>

#include "Dispatch.h"
#include "Model/ImportFailItem.h"
#include "ViewController/AddFileViewController/ImportFailDetailWindowController.h"
#include "ViewController/AddFileViewController/SubmitFormatWindowController.h"
#include "WindowController/ImportWindowController.h"

namespace {

// The format-request sheet opens this long after the failure sheet ended.
constexpr std::chrono::milliseconds kFollowUpDelay{500};

// The failure sheet any presenter shows: one import, one sheet.
QPointer<ImportFailDetailWindowController>& shownSheet()
{
    static QPointer<ImportFailDetailWindowController> sheet;
    return sheet;
}

} // namespace

ImportFailurePresenter::ImportFailurePresenter(QWidget* page)
    : QObject(page)
    , m_page(page)
{
    QPointer<ImportFailurePresenter> self(this);
    m_observer = NotificationCenter::defaultCenter().addObserver(
        kImportFileFailedDetailNotification, [self](const QString&, const QVariantMap& userInfo, const void*) {
            // Whether the page is on screen is judged when the import ends (the enhancement
            // import's page may move on right after); the sheet itself is queued even on the main
            // thread, so it goes on the stack once the import sheet's end has settled.
            const bool onMain = QThread::currentThread() == qApp->thread();
            if (onMain && !(self && self->pageOnScreen()))
                return;
            DispatchQueue::main().async([self, userInfo, onMain] {
                if (self && (onMain || self->pageOnScreen()))
                    self->showImportFailDetail(userInfo);
            });
        });
}

ImportFailurePresenter::~ImportFailurePresenter()
{
    NotificationCenter::defaultCenter().removeObserver(m_observer);
}

bool ImportFailurePresenter::pageOnScreen() const
{
    return m_page && m_page->isVisible();
}

ImportFailDetailWindowController* ImportFailurePresenter::importWindow() const
{
    return m_importWindow;
}

SubmitFormatWindowController* ImportFailurePresenter::submitWindow() const
{
    return m_submitWindow;
}

void ImportFailurePresenter::showImportFailDetail(const QVariantMap& userInfo)
{
    if (shownSheet())
        return;
    QList<ImportFailItem> items;
    for (const QVariant& value : userInfo.value(QStringLiteral("failItems")).toList())
        items << value.value<ImportFailItem>();
    if (items.isEmpty())
        return;
    auto* sheet = ImportFailDetailWindowController::importWindowController(
        items, userInfo.value(QStringLiteral("noneSuccessItems")).toBool());
    m_importWindow = sheet;
    shownSheet() = sheet;
    QPointer<ImportFailurePresenter> self(this);
    sheet->beginSheetCompletionHandler([self](qint64 response) {
        if (!self)
            return;
        self->m_importWindow = nullptr;
        if (response != -1)
            return;
        DispatchQueue::main().asyncAfter(kFollowUpDelay, [self] {
            if (!self)
                return;
            auto* request = SubmitFormatWindowController::importWindowController();
            self->m_submitWindow = request;
            request->beginSheetCompletionHandler([self](qint64) {
                if (self)
                    self->m_submitWindow = nullptr;
            });
        });
    });
}
