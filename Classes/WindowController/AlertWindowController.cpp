/*
 * Builds an alert sheet with an icon, a message, an optional sub message, up to two titled buttons
 * and an optional "don't show again" tick. A static factory creates the controller, fills the text
 * labels and then lets finishFactory apply the button titles and the style. The style picks the
 * icon, and styles 10 and 11 also replace the message labels with a block of document-result
 * labels that reads its texts from those same fields, so texts must be in place before the style
 * is set. One factory keeps its full message aside and cuts the displayed copy in the middle to
 * the label's current width, again on each resize.
 */
#include "WindowController/AlertWindowController.h"

#include "ui_AlertWindowController.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>
#include <QtDebug>

#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTView.h>

#include "CustomUI/Button/CheckBoxBtn.h"
#include "CustomUI/Button/VyTButtonCustom.h"
#include "Utilities/AttributedString.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"

namespace {

// Several styles share one picture: 6, 7 and 10 all give "errors", yet setAlertStyle arranges the
// labels differently for 7 and 10. A null result for an unlisted number, such as 12, tells the
// caller to keep the picture it already has.
const char* iconForStyle(quint64 style)
{
    switch (style) {
    case 0: return "warning";
    case 1: return "informational";
    case 2: return "critical";
    case 3: return "interrogative";
    case 4: return "inquiry";
    case 5: return "stop";
    case 6:
    case 7:
    case 10: return "errors";
    case 8: return "alertSuccess";
    case 9:
    case 11: return "alertWarning";
    default: return nullptr;
    }
}

// Works on a copy of the label's own palette, so the other colour roles stay as they were.
void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

// The size is in pixels, not points, so the text does not grow with the screen's logical DPI and
// keeps its proportion to the pixel-sized buttons and spacings used here.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The label is a child of the given parent, which deletes it; layouts only position it.
QLabel* makeDocumentLabel(QWidget* parent, const QFont& font, const QColor& color)
{
    auto* label = new QLabel(parent);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    label->setFont(font);
    setTextColor(label, color);
    // One line, cut at the end: long file names must not push the buttons off the sheet.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return label;
}

} // namespace

// setupUi has to come first, because the connections and windowDidLoad both reach into the widgets
// it creates.
AlertWindowController::AlertWindowController()
    : m_ui(std::make_unique<Ui::AlertWindowController>())
{
    m_ui->setupUi(this);
    connect(m_ui->rightButton, &QAbstractButton::clicked, this, &AlertWindowController::rightButtonAction);
    connect(m_ui->leftButton, &QAbstractButton::clicked, this, &AlertWindowController::leftButtonAction);
    connect(m_ui->closeButton, &QAbstractButton::clicked, this, &AlertWindowController::closeAction);
    windowDidLoad();
}

// Defined in this source, where the generated ui header is included, so the Ui type is complete
// when m_ui is destroyed.
AlertWindowController::~AlertWindowController()
{
    qDebug() << "AlertWindowController released";
}

// Runs once, from the constructor, and so before a factory touches the labels. It sets the
// defaults that factories and styles then override: plain text, hidden middle label and hidden
// document block.
void AlertWindowController::windowDidLoad()
{
    // The painted background view is the sheet the user sees; the window itself is clear.
    setAttribute(Qt::WA_TranslucentBackground);
    m_ui->backgroundView->setBackgroundColor(ColorRepair::alertBackgroundColor());
    m_ui->backgroundView->setBorderColor(ColorRepair::alerBorderColor());
    m_ui->backgroundView->setBorderWidth(1);
    m_ui->backgroundView->setCornerRadius(10);

    m_ui->messageTextField->setFont(systemFont(16, QFont::DemiBold));
    setTextColor(m_ui->messageTextField, ColorRepair::alertMiddleText());
    m_ui->subTextField->setFont(systemFont(13));
    setTextColor(m_ui->subTextField, ColorRepair::aboutSubColor());
    m_ui->middleLabel->setFont(systemFont(16, QFont::DemiBold));
    setTextColor(m_ui->middleLabel, ColorRepair::alertMiddleText());
    // Messages carry file and volume names: shown as written, never as markup. The attributed
    // factories switch their label to rich text themselves.
    for (QLabel* label : {m_ui->messageTextField, m_ui->subTextField, m_ui->middleLabel})
        label->setTextFormat(Qt::PlainText);
    for (VyTButton* button : {m_ui->leftButton, m_ui->rightButton}) {
        button->setFixedSize(100, 32);
        button->setFont(systemFont(14));
    }

    // Both start hidden. The middle label is revealed by alertWithMiddleMessage or style 7, the
    // document block by styles 10 and 11.
    m_ui->middleLabel->setHidden(true);
    m_ui->docErrView->setHidden(true);
    updateNoPromptStyle();
    // Puts the painted view beneath its sibling widgets, so that it cannot cover those it
    // overlaps.
    m_ui->backgroundView->lower();
    // Lets eventFilter notice when the message label gets a new width and cut a middle-truncated
    // message again.
    m_ui->messageTextField->installEventFilter(this);
}

// --- factories -------------------------------------------------------------------------------

void AlertWindowController::finishFactory(const QString& rightButtonTitle, const QString& leftButtonTitle,
                                          quint64 style)
{
    // The style goes last because styles 10 and 11 copy the message and sub message into the
    // document block at that moment. A factory therefore fills its labels before calling this.
    setRightButtonTitle(rightButtonTitle);
    setLeftButtonTitle(leftButtonTitle);
    setAlertStyle(style);
}

AlertWindowController* AlertWindowController::alertWithMessage(const QString& message, const QString& rightButtonTitle,
                                                               const QString& leftButtonTitle, quint64 alertStyle)
{
    auto* alert = new AlertWindowController();
    alert->m_ui->messageTextField->setText(message);
    alert->finishFactory(rightButtonTitle, leftButtonTitle, alertStyle);
    return alert;
}

// Switches the message label from the plain-text default to rich text; without that the HTML from
// toHtml would appear as literal tags.
AlertWindowController* AlertWindowController::alertWithAttributedMessage(const AttributedString& message,
                                                                         const QString& rightButtonTitle,
                                                                         const QString& leftButtonTitle,
                                                                         quint64 alertStyle)
{
    auto* alert = new AlertWindowController();
    alert->m_ui->messageTextField->setTextFormat(Qt::RichText);
    alert->m_ui->messageTextField->setText(message.toHtml());
    alert->finishFactory(rightButtonTitle, leftButtonTitle, alertStyle);
    return alert;
}

AlertWindowController* AlertWindowController::alertWithMessage(const QString& message, const QString& subMessage,
                                                               const QString& rightButtonTitle,
                                                               const QString& leftButtonTitle, quint64 alertStyle)
{
    auto* alert = new AlertWindowController();
    alert->m_ui->messageTextField->setText(message);
    alert->m_ui->subTextField->setText(subMessage);
    alert->finishFactory(rightButtonTitle, leftButtonTitle, alertStyle);
    return alert;
}

// Only the sub message becomes rich text here; the main message stays plain.
AlertWindowController* AlertWindowController::alertWithMessage(const QString& message,
                                                               const AttributedString& subMessage,
                                                               const QString& rightButtonTitle,
                                                               const QString& leftButtonTitle, quint64 alertStyle)
{
    auto* alert = new AlertWindowController();
    alert->m_ui->messageTextField->setText(message);
    alert->m_ui->subTextField->setTextFormat(Qt::RichText);
    alert->m_ui->subTextField->setText(subMessage.toHtml());
    alert->finishFactory(rightButtonTitle, leftButtonTitle, alertStyle);
    return alert;
}

// For long messages such as file paths. The full text is kept in the tooltip and in
// m_middleTruncatedMessage, while the label shows a copy shortened in the middle once it is
// resized.
AlertWindowController* AlertWindowController::alertWithMessage1(const QString& message, const QString& subMessage,
                                                                const QString& rightButtonTitle,
                                                                const QString& leftButtonTitle, quint64 alertStyle)
{
    auto* alert = new AlertWindowController();
    QLabel* field = alert->m_ui->messageTextField;
    field->setToolTip(message);
    field->setWordWrap(false);
    field->setTextFormat(Qt::PlainText);
    // With an ignored horizontal policy the text's length no longer asks the layout for width. The
    // label takes the width it is given and the message is cut to that.
    field->setSizePolicy(QSizePolicy::Ignored, field->sizePolicy().verticalPolicy());
    // This member is both the source for every cut and the switch for it: while it is empty,
    // eventFilter leaves the label alone.
    alert->m_middleTruncatedMessage = message;
    field->setText(message);
    alert->m_ui->subTextField->setText(subMessage);
    alert->finishFactory(rightButtonTitle, leftButtonTitle, alertStyle);
    return alert;
}

AlertWindowController* AlertWindowController::alertWithMiddleMessage(const QString& message,
                                                                     const QString& rightBtnTitle,
                                                                     const QString& leftBtnTitle, quint64 alertType)
{
    auto* alert = new AlertWindowController();
    alert->m_ui->middleLabel->setText(message);
    alert->m_ui->middleLabel->setHidden(false);
    alert->m_ui->messageTextField->setHidden(true);
    alert->m_ui->subTextField->setHidden(true);
    alert->finishFactory(rightBtnTitle, leftBtnTitle, alertType);
    return alert;
}

// Only stores the texts; the labels change when setAlertStyle next runs with 10 or 11, so call
// that afterwards. An absent title or failure text falls back to the message or sub message field,
// while a present but empty string is shown as empty. An absent success text gives an empty line.
void AlertWindowController::setDocumentTexts(const std::optional<QString>& title,
                                             const std::optional<QString>& success,
                                             const std::optional<QString>& failure)
{
    m_documentTitleText = title;
    m_documentSuccessText = success;
    m_documentFailureText = failure;
}

// --- settings --------------------------------------------------------------------------------

void AlertWindowController::setAlertStyle(quint64 style)
{
    // The number is stored even when it has no icon: style 12 would be remembered while the icon
    // name and picture stay as before. Styles other than 7, 10 and 11 leave the visibility of the
    // labels as it is.
    m_alertStyle = style;
    if (const char* icon = iconForStyle(style)) {
        m_iconName = QString::fromLatin1(icon);
        m_ui->alertImageView->setPixmap(QPixmap::fromImage(imageNamed(m_iconName)));
    }
    if (style == 7)
        m_ui->middleLabel->setHidden(false);
    else if (style == 10 || style == 11)
        updateDocumentRepairLabelsForStyle(style);
}

void AlertWindowController::setRightButtonTitle(const QString& title)
{
    setButtonTitle(*m_ui->rightButton, title, true);
}

void AlertWindowController::setLeftButtonTitle(const QString& title)
{
    setButtonTitle(*m_ui->leftButton, title, false);
}

// An empty title hides the button and a later non-empty one shows it again. For example, a right
// title of "OK" with an empty left title gives a one-button alert. The layout update comes last,
// after the new text is set.
void AlertWindowController::setButtonTitle(VyTButton& button, const QString& title, bool right)
{
    if (right)
        VyTButtonCustom::setRightBtnColorNew(button);
    else
        VyTButtonCustom::setLeftBtnColorNew(button);
    button.setText(title);
    button.setHidden(title.isEmpty());
    VyTButtonCustom::updateLayout(button);
}

// Also clears the tick, even when the option was already showing, because updateNoPromptStyle
// resets the check box each time.
void AlertWindowController::setShowsNoPromptOption(bool shows)
{
    m_showsNoPromptOption = shows;
    updateNoPromptStyle();
}

// State 1 counts as ticked and any other value as not ticked. Hiding the option resets the state
// to 0, so a hidden option does not keep an earlier tick.
bool AlertWindowController::noPromptChecked() const
{
    return m_ui->noPromptCheckBox->state() == 1;
}

void AlertWindowController::updateNoPromptStyle()
{
    const bool shows = m_showsNoPromptOption;
    m_ui->noPromptCheckBox->setHidden(!shows);
    m_ui->noPromptText->setHidden(!shows);
    m_ui->noPromptCheckBox->setState(0);
    if (shows) {
        m_ui->noPromptText->setText(localizedString("Don't show again"));
        m_ui->noPromptText->setFont(systemFont(14));
        setTextColor(m_ui->noPromptText, QColor(141, 146, 166));
        m_ui->noPromptText->setAutoFillBackground(false);
    } else {
        m_ui->noPromptText->clear();
    }
}

// --- document-repair block -------------------------------------------------------------------

void AlertWindowController::setupDocumentRepairLabelsIfNeeded()
{
    // The three labels are created together, so the first one stands for all of them. Without this
    // check each further style 10 or 11 would add another set to the container.
    if (m_docErrTitle)
        return;
    QWidget* container = m_ui->docErrView;
    m_docErrTitle = makeDocumentLabel(container, systemFont(16, QFont::DemiBold), ColorRepair::alertMiddleText());
    m_docSuccessTitle = makeDocumentLabel(container, systemFont(14), QColor(10, 191, 122));
    m_docErrLabel = makeDocumentLabel(container, systemFont(14), QColor(239, 70, 66));
}

// Shows title and failure text for style 10, and title, success and failure text for style 11. It
// can be called repeatedly: the labels are reused, and texts and arrangement are set again.
void AlertWindowController::updateDocumentRepairLabelsForStyle(quint64 style)
{
    setupDocumentRepairLabelsIfNeeded();
    m_ui->docErrView->setHidden(false);
    // Hiding the fields does not clear them, so their texts and formats can still be read below.
    m_ui->messageTextField->setHidden(true);
    m_ui->subTextField->setHidden(true);
    m_ui->middleLabel->setHidden(true);

    // The message field may already hold a shortened copy with an ellipsis in the middle, so the
    // full message is preferred when one was kept.
    const QString messageText = m_middleTruncatedMessage.isEmpty() ? m_ui->messageTextField->text()
                                                                   : m_middleTruncatedMessage;
    // Texts taken over from the message fields keep their format (rich only for attributed ones).
    m_docErrTitle->setTextFormat(m_documentTitleText ? Qt::PlainText : m_ui->messageTextField->textFormat());
    m_docErrTitle->setText(m_documentTitleText.value_or(messageText));
    m_docErrLabel->setTextFormat(m_documentFailureText ? Qt::PlainText : m_ui->subTextField->textFormat());
    m_docErrLabel->setText(m_documentFailureText.value_or(m_ui->subTextField->text()));

    // The arrangement is made anew on every call, never added to the previous one.
    delete m_ui->docErrView->layout();
    // A widget accepts a new layout only when it has none, hence the deletion just before.
    // Deleting the layout leaves the labels alive, since they belong to docErrView.
    auto* layout = new QVBoxLayout(m_ui->docErrView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_docErrTitle);
    if (style == 11) {
        m_docSuccessTitle->setText(m_documentSuccessText.value_or(QString()));
        m_docSuccessTitle->setHidden(false);
        // Undoes the fixed 0 by 0 size that an earlier style 10 call may have left. Without this,
        // going from style 10 to 11 would show the success label with no room for its text.
        m_docSuccessTitle->setMinimumSize(0, 0);
        m_docSuccessTitle->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        layout->addSpacing(6);
        layout->addWidget(m_docSuccessTitle);
        layout->addSpacing(4);
        layout->addWidget(m_docErrLabel);
    } else {
        // This label stays out of the style 10 layout, so nothing would position it. It is hidden
        // and collapsed instead of keeping the geometry of an earlier style 11 arrangement.
        m_docSuccessTitle->setHidden(true);
        m_docSuccessTitle->setFixedSize(0, 0);
        m_docSuccessTitle->move(0, 0);
        layout->addSpacing(8);
        layout->addWidget(m_docErrLabel);
    }
}

// --- sizing ----------------------------------------------------------------------------------

void AlertWindowController::resizeEvent(QResizeEvent* event)
{
    // The background is fitted to the whole window by hand, so the painted sheet follows every
    // size change.
    QDialog::resizeEvent(event);
    m_ui->backgroundView->setGeometry(rect());
}

// Only reacts to the resize and does not consume it; the result comes from the base class. The
// label already has its new size when the event arrives, so elideMessage measures the right width.
bool AlertWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_ui->messageTextField && event->type() == QEvent::Resize && !m_middleTruncatedMessage.isEmpty())
        elideMessage();
    return QDialog::eventFilter(watched, event);
}

// Cuts from the stored full message, never from the text on display, so characters return when the
// label widens, say from 200 to 400 pixels. Setting the text here does not start a resize loop
// over the width, because alertWithMessage1 made the label's horizontal policy ignore its text.
void AlertWindowController::elideMessage()
{
    QLabel* field = m_ui->messageTextField;
    const QFontMetrics metrics(field->font());
    field->setText(metrics.elidedText(m_middleTruncatedMessage, Qt::ElideMiddle, field->contentsRect().width()));
}

// --- outlets ---------------------------------------------------------------------------------

QLabel* AlertWindowController::alertImageView() const { return m_ui->alertImageView; }
// For an alert from alertWithMessage1, the text read from this label can be the shortened copy;
// its tooltip holds the full message.
QLabel* AlertWindowController::messageTextField() const { return m_ui->messageTextField; }
VyTButton* AlertWindowController::rightButton() const { return m_ui->rightButton; }
VyTButton* AlertWindowController::leftButton() const { return m_ui->leftButton; }
QLabel* AlertWindowController::subTextField() const { return m_ui->subTextField; }
QLabel* AlertWindowController::middleLabel() const { return m_ui->middleLabel; }
VyTView* AlertWindowController::backgroundView() const { return m_ui->backgroundView; }
QLabel* AlertWindowController::noPromptText() const { return m_ui->noPromptText; }
CheckBoxBtn* AlertWindowController::noPromptCheckBox() const { return m_ui->noPromptCheckBox; }
QWidget* AlertWindowController::docErrView() const { return m_ui->docErrView; }
QAbstractButton* AlertWindowController::closeControl() const { return m_ui->closeButton; }
