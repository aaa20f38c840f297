/*
 * Shows a small sheet with one text field, whose Submit button is enabled only while the field
 * holds text. importWindowController() first lets the constructor create and connect the widgets,
 * then calls windowDidLoad() to fill in texts and colours and to start the clock. Each edit passes
 * through controlTextDidChange(). A submit trims the text, logs it, reports it once with the
 * elapsed time and closes the sheet, while each way of cancelling ends in closeBtnAction().
 */
#include "ViewController/AddFileViewController/SubmitFormatWindowController.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <ZoDuzeDod/VyLog.h>
#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTView.h>

#include "CustomUI/Button/VyTButtonCustom.h"
#include "Manager/GA/GABuriedManager.h"
#include "CustomUI/Text/GAReportTextField.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/Localization.h"
#include "Utilities/QeLog.h"

namespace {

// Sets both roles because a QLabel draws its text with WindowText and a QLineEdit with Text, so
// one helper serves the labels and the input field.
void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

} // namespace

// The constructor is private, so an opener gets its controller here, with windowDidLoad() already
// run.
SubmitFormatWindowController* SubmitFormatWindowController::importWindowController()
{
    auto* controller = new SubmitFormatWindowController();
    controller->windowDidLoad();
    return controller;
}

SubmitFormatWindowController::SubmitFormatWindowController()
{
    setFixedSize(440, 230);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_inputMainView = new VyTView(this);
    outer->addWidget(m_inputMainView);

    auto* layout = new QVBoxLayout(m_inputMainView);
    layout->setContentsMargins(24, 16, 24, 20);
    m_closeBtn = new VyTButton(m_inputMainView);
    m_closeBtn->setText(QStringLiteral("\u2715"));
    m_closeBtn->setFixedSize(24, 24);
    m_titleLabel = new QLabel(m_inputMainView);
    m_boxView = new VyTView(m_inputMainView);
    auto* boxLayout = new QHBoxLayout(m_boxView);
    boxLayout->setContentsMargins(8, 4, 8, 4);
    m_inputLabel = new GAReportTextField(m_boxView);
    boxLayout->addWidget(m_inputLabel);
    m_warningLabel = new QLabel(m_inputMainView);
    m_warningLabel->setWordWrap(true);
    m_startBtn = new VyTButton(m_inputMainView);
    m_startBtn->setFixedSize(100, 32);

    layout->addWidget(m_closeBtn, 0, Qt::AlignRight);
    layout->addWidget(m_titleLabel);
    layout->addWidget(m_boxView);
    layout->addWidget(m_warningLabel);
    layout->addStretch(1);
    layout->addWidget(m_startBtn, 0, Qt::AlignRight);

    connect(m_startBtn, &QAbstractButton::clicked, this, &SubmitFormatWindowController::onClickStartBtn);
    connect(m_closeBtn, &QAbstractButton::clicked, this, &SubmitFormatWindowController::closeBtnAction);
    connect(m_inputLabel, &QLineEdit::textChanged, this, &SubmitFormatWindowController::controlTextDidChange);
}

SubmitFormatWindowController::~SubmitFormatWindowController()
{
    QeLogInfo(QStringLiteral("SubmitFormatWindowController dealloc"));
}

void SubmitFormatWindowController::windowDidLoad()
{
    m_inputMainView->setBackgroundColor(QColor(Qt::white));

    m_titleLabel->setText(localizedString("What file format do you need to repair?"));
    setTextColor(m_titleLabel, ColorRepair::fontColor1());
    m_warningLabel->setText(
        localizedString("Please enter file format (e.g., rar, doc, psd). Separate multiple formats with \",\"."));
    m_warningLabel->show();

    m_inputLabel->setReadOnly(false);
    m_inputLabel->show();
    setTextColor(m_inputLabel, ColorRepair::fontColor1());
    // The field gives up its own frame and background so that the rounded border and fill of
    // m_boxView around it serve as the visible input box.
    m_inputLabel->setFrame(false);
    m_inputLabel->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_inputLabel->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    m_inputLabel->clear();

    m_boxView->setCornerRadius(6);
    m_boxView->setBorderColor(ColorRepair::submitFormatBorColor());
    m_boxView->setBorderWidth(1);
    m_boxView->setBackgroundColor(ColorRepair::addViewColor());

    VyTButtonCustom::setRightBtnColorNew(*m_startBtn);
    m_startBtn->setText(localizedString("Submit"));
    VyTButtonCustom::updateLayout2(*m_startBtn);
    // Set directly, because clearing a field that is already empty emits no textChanged and
    // controlTextDidChange() would not run.
    m_startBtn->setEnabled(false);

    // The reported duration counts from here, when the sheet is prepared, not from the first key
    // press.
    m_openTimestamp = DispatchClock::current().now();
    m_hasReportedDuration = false;
}

// Looks at the untrimmed text: three spaces hide the hint and enable the button, but
// onClickStartBtn() trims them to nothing and returns with the sheet still open.
void SubmitFormatWindowController::controlTextDidChange()
{
    const bool hasText = !m_inputLabel->text().isEmpty();
    m_warningLabel->setHidden(hasText);
    m_startBtn->setEnabled(hasText);
}

void SubmitFormatWindowController::onClickStartBtn()
{
    // A further click while the sheet is already closing is dropped, so the text is not logged a
    // second time.
    if (isClosing())
        return;
    const QString text = m_inputLabel->text().trimmed();
    if (text.isEmpty())
        return;
    m_warningLabel->hide();
    VyLog::shared().writeData(text);
    if (!m_hasReportedDuration) {
        // The clock difference becomes fractional seconds, so 3.4567 s is reported as "3.46 s".
        const double seconds = std::chrono::duration<double>(DispatchClock::current().now() - m_openTimestamp).count();
        GABuriedManager::defaultManager().formatUploadSuccess({text, QString::asprintf("%.2f s", seconds)});
        m_hasReportedDuration = true;
    }
    // The opener hears 0: the response keeps its initial value.
    closeSheetWindow();
}

void SubmitFormatWindowController::closeBtnAction()
{
    rightButtonAction();
}

// Escape arrives here; the override sends it through closeBtnAction() so that the opener still
// gets its answer.
void SubmitFormatWindowController::reject()
{
    closeBtnAction();
}

void SubmitFormatWindowController::closeEvent(QCloseEvent* event)
{
    // Once the sheet's own closing is under way the event must be accepted, or the window would
    // stay open. Before that the event is refused and turned into a press of the close button.
    if (isClosing()) {
        event->accept();
        return;
    }
    event->ignore();
    closeBtnAction();
}
