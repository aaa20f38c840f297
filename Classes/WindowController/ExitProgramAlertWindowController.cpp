/*
 * Builds a fixed-size exit dialog in code: a message block with a close button above two rows,
 * each holding an icon, a label and a button. The factory is the way in: the constructor makes and
 * styles the widgets, then the factory fills in the texts and button titles. Each button reports
 * its choice through the base class, and the contact button also runs the stored feedback action,
 * which has to be set before the user can click.
 */
#include "WindowController/ExitProgramAlertWindowController.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTView.h>

#include "CustomUI/Button/VyTButtonCustom.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"

namespace {

// The size is in pixels, not points, so the text keeps its proportion to the fixed-size dialog
// whatever the screen's font resolution.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Works on a copy of the label's palette and replaces one role, so the label's other colours stay
// as they were.
void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QLabel* iconLabel(QWidget* parent, const QString& image, int size)
{
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    label->setScaledContents(true);
    const QImage picture = imageNamed(image);
    // A picture that cannot be loaded leaves the label blank, but its fixed size still holds the
    // place and the layout does not shift.
    if (!picture.isNull())
        label->setPixmap(QPixmap::fromImage(picture));
    return label;
}

} // namespace

ExitProgramAlertWindowController::ExitProgramAlertWindowController()
{
    setFixedSize(440, 300);
    // The background is a plain child outside the layout: resizeEvent stretches it over the dialog
    // and windowDidLoad puts it under the other widgets.
    m_backgroundView = new VyTView(this);
    m_backgroundView->setObjectName(QStringLiteral("backgroundView"));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 16, 16, 24);
    root->setSpacing(10);

    auto* top = new QHBoxLayout();
    m_alertImageView = iconLabel(this, QStringLiteral("warning"), 40);
    top->addWidget(m_alertImageView, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    m_messageTextField = new QLabel(this);
    m_messageTextField->setWordWrap(true);
    m_subTextField = new QLabel(this);
    m_subTextField->setWordWrap(true);
    texts->addWidget(m_messageTextField);
    texts->addWidget(m_subTextField);
    top->addLayout(texts, 1);
    auto* close = new QToolButton(this);
    close->setText(QStringLiteral("\u2715"));
    close->setAutoRaise(true);
    close->setFocusPolicy(Qt::NoFocus);
    close->setAccessibleName(localizedString("Close"));
    m_closeControl = close;
    top->addWidget(close, 0, Qt::AlignTop);
    root->addLayout(top);
    root->addStretch(1);

    // Fills five members per call through references to pointers, so both rows get the same
    // structure. Each row is a view with its own layout, and the stretch added before the rows
    // keeps them at the bottom of the sheet.
    auto makeRow = [this, root](VyTView*& view, QLabel*& icon, QLabel*& label, VyTButton*& button, const char* name) {
        view = new VyTView(this);
        view->setObjectName(QLatin1String(name));
        auto* row = new QHBoxLayout(view);
        row->setContentsMargins(12, 8, 12, 8);
        icon = new QLabel(view);
        icon->setFixedSize(24, 24);
        icon->setScaledContents(true);
        label = new QLabel(view);
        button = new VyTButton(view);
        button->setFixedHeight(32);
        button->setMinimumWidth(90);
        button->setFont(systemFont(14));
        button->setFocusPolicy(Qt::StrongFocus);
        row->addWidget(icon);
        row->addWidget(label, 1);
        row->addWidget(button);
        root->addWidget(view);
    };
    makeRow(m_contactView, m_contactViewIcon, m_contactViewLabel, m_contactBtn, "contactView");
    makeRow(m_exitView, m_exitViewIcon, m_exitViewLabel, m_exitBtn, "exitView");
    m_contactBtn->setObjectName(QStringLiteral("contactBtn"));
    m_exitBtn->setObjectName(QStringLiteral("exitBtn"));

    // The contact row's button is the feedback choice, the exit row's the exit choice.
    connect(m_contactBtn, &QAbstractButton::clicked, this, &ExitProgramAlertWindowController::leftButtonAction);
    connect(m_exitBtn, &QAbstractButton::clicked, this, &ExitProgramAlertWindowController::rightButtonAction);
    connect(close, &QAbstractButton::clicked, this, &ExitProgramAlertWindowController::closeAction);
    // Has to come last, because it styles and fills widgets that the lines above create.
    windowDidLoad();
}

ExitProgramAlertWindowController::~ExitProgramAlertWindowController() = default;

void ExitProgramAlertWindowController::windowDidLoad()
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_backgroundView->setBackgroundColor(ColorRepair::alertBackgroundColor());
    m_backgroundView->setBorderColor(ColorRepair::alerBorderColor());
    m_backgroundView->setBorderWidth(1);
    m_backgroundView->setCornerRadius(10);
    // The background spans the whole dialog, so it must stay beneath its siblings or it would
    // cover the texts and buttons.
    m_backgroundView->lower();
    for (VyTView* row : {m_contactView, m_exitView}) {
        row->setBackgroundColor(ColorRepair::cellBackgroundColor());
        row->setCornerRadius(8);
    }

    m_messageTextField->setFont(systemFont(16, QFont::DemiBold));
    setTextColor(m_messageTextField, ColorRepair::alertMiddleText());
    m_subTextField->setFont(systemFont(13));
    setTextColor(m_subTextField, ColorRepair::aboutSubColor());

    m_contactViewLabel->setText(localizedString("Contact Technical Support"));
    m_exitViewLabel->setText(localizedString("Exit the Program"));
    for (QLabel* label : {m_contactViewLabel, m_exitViewLabel}) {
        label->setFont(systemFont(14));
        setTextColor(label, ColorRepair::fontColor1());
    }
    const QImage contactIcon = imageNamed(QStringLiteral("exit_exiticon"));
    if (!contactIcon.isNull())
        m_contactViewIcon->setPixmap(QPixmap::fromImage(contactIcon));
    const QImage exitIcon = imageNamed(QStringLiteral("exit_contacticon"));
    if (!exitIcon.isNull())
        m_exitViewIcon->setPixmap(QPixmap::fromImage(exitIcon));
}

ExitProgramAlertWindowController* ExitProgramAlertWindowController::alertWithMessage(const QString& message,
                                                                                     const QString& subMessage,
                                                                                     const QString& rightButtonTitle,
                                                                                     const QString& leftButtonTitle)
{
    auto* alert = new ExitProgramAlertWindowController();
    alert->m_messageTextField->setText(message);
    alert->setWindowTitle(message);
    alert->setRightButtonTitle(rightButtonTitle);
    alert->setLeftButtonTitle(leftButtonTitle);
    alert->m_subTextField->setText(subMessage);
    // A hidden label takes no room in the layout, so without a sub-message the message has the
    // text column to itself.
    alert->m_subTextField->setHidden(subMessage.isEmpty());
    return alert;
}

// The right title goes to the contact row's button, whose click runs leftButtonAction and so
// answers -1; callers pass the feedback wording here. An empty title hides the button, while the
// row's icon and label stay.
void ExitProgramAlertWindowController::setRightButtonTitle(const QString& title)
{
    VyTButtonCustom::setRightBtnColorNew(*m_contactBtn);
    m_contactBtn->setText(title);
    m_contactBtn->setHidden(title.isEmpty());
    VyTButtonCustom::updateLayout(*m_contactBtn);
}

// Counterpart for the exit row: the left title labels the button whose click runs
// rightButtonAction and so answers 1.
void ExitProgramAlertWindowController::setLeftButtonTitle(const QString& title)
{
    VyTButtonCustom::setLeftBtnColorNew(*m_exitBtn);
    m_exitBtn->setText(title);
    m_exitBtn->setHidden(title.isEmpty());
    VyTButtonCustom::updateLayout(*m_exitBtn);
}

void ExitProgramAlertWindowController::leftButtonAction()
{
    // A second click while the sheet is already closing stops here; without this test the feedback
    // action could run twice.
    if (isClosing())
        return;
    SheetWindowController::leftButtonAction();
    // Runs after the base class has taken the answer, and is skipped when the presenter has set no
    // action.
    if (m_feedbackAction)
        m_feedbackAction();
}

void ExitProgramAlertWindowController::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // No layout manages the background, so it has to follow the dialog's size here.
    m_backgroundView->setGeometry(rect());
}

void ExitProgramAlertWindowController::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Set on each show, so the keyboard starts at the exit button even when the sheet is shown
    // again.
    m_exitBtn->setFocus(Qt::OtherFocusReason);
}
