/*
 * Shows a small form for an e-mail address and a message and posts both as JSON to the configured
 * server. Edits re-evaluate the submit button; a click moves the window to Sending, and the reply
 * moves it to Succeeded or Failed. setState() updates the status row, the fields and the button
 * together, then announces the change. At load time this code also installs the presenter through
 * which VyFFeedback::show() creates or re-shows a single window.
 */
#include "QeFeedback/VyFFeedbackWindow.h"

#include <QFile>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <QVariant>
#include <QtDebug>

#include <ZuDizudor/VyTButton.h>

#include "Bundle.h"
#include "QeFeedback/VyFConfigManager.h"
#include "QeFeedback/VyFFeedback.h"

namespace {

// Renders at twice the size for sharp output on dense screens: size 20 gives 40 x 40 pixels with
// ratio 2, laid out as 20 x 20. An empty name or unreadable SVG gives a null pixmap, so the icon
// is simply blank.
QPixmap imageFromBundle(const QString& name, int size)
{
    if (name.isEmpty())
        return {};
    QSvgRenderer renderer(Bundle::resourceDirectory() + QStringLiteral("/Images/") + name + QStringLiteral(".svg"));
    if (!renderer.isValid())
        return {};
    QPixmap pixmap(size * 2, size * 2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(2);
    return pixmap;
}

// Labels draw with WindowText and edit fields with Text, so both roles are set. An invalid colour,
// meaning none was configured, leaves the palette alone.
void setForeground(QWidget* widget, const VyTColor& color)
{
    if (!color.isValid())
        return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// Gives an empty string when the bundle has no version or one that is not a string.
QString versionOfBundle()
{
    const QVariant v = Bundle::objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString"));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

} // namespace

// The general look is read from the settings once, here, so later changes do not restyle an open
// window. Status colours and icons are the exception: setState() reads them on each change.
VyFFeedbackWindow::VyFFeedbackWindow(QWidget* parent)
    : QDialog(parent)
    , m_network(new QNetworkAccessManager(this))
{
    const VyFConfigManager& config = VyFConfigManager::shared();
    setWindowTitle(tr("Feedback"));
    setMinimumSize(460, 380);
    if (config.windowBgColor().isValid()) {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, config.windowBgColor());
        setPalette(palette);
        setAutoFillBackground(true);
    }

    auto* title = new QLabel(tr("Tell us what happened"), this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    setForeground(title, config.titleColor());

    m_email = new QLineEdit(this);
    m_email->setObjectName(QStringLiteral("email"));
    m_email->setPlaceholderText(tr("Your e-mail address"));
    m_message = new QPlainTextEdit(this);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setPlaceholderText(tr("Describe the problem or your suggestion"));
    setForeground(m_email, config.textColor());
    setForeground(m_message, config.textColor());

    m_statusIcon = new QLabel(this);
    m_statusIcon->setFixedSize(20, 20);
    m_statusIcon->setScaledContents(true);
    m_status = new QLabel(this);
    m_status->setWordWrap(true);

    m_submit = new VyTButton(this);
    m_submit->setObjectName(QStringLiteral("submit"));
    m_submit->setText(tr("Submit"));
    m_submit->setFixedSize(120, 34);
    m_submit->setCornerRadius(config.buttonCornerRadius());
    // An empty list means nothing was configured, and the button keeps its own colours.
    if (!config.submitButtonColors().isEmpty())
        m_submit->setButtonStateColors(config.submitButtonColors());
    if (!config.submitTitleColors().isEmpty())
        m_submit->setTitleColors(config.submitTitleColors());

    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(m_statusIcon);
    statusRow->addWidget(m_status, 1);
    statusRow->addWidget(m_submit);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);
    layout->addWidget(title);
    layout->addWidget(m_email);
    layout->addWidget(m_message, 1);
    layout->addLayout(statusRow);

    connect(m_email, &QLineEdit::textChanged, this, &VyFFeedbackWindow::updateSubmitEnabled);
    connect(m_message, &QPlainTextEdit::textChanged, this, &VyFFeedbackWindow::updateSubmitEnabled);
    connect(m_submit, &QAbstractButton::clicked, this, &VyFFeedbackWindow::submit);
    // Both fields start empty and no textChanged has fired yet, so this call is what disables the
    // button at first.
    updateSubmitEnabled();
}

VyFFeedbackWindow::~VyFFeedbackWindow()
{
    // abort() emits finished() at once. Without the disconnect, the slot would run and update
    // widgets and emit signals in the middle of destruction.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

bool VyFFeedbackWindow::looksLikeEmail(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^[^@\s]+@[^@\s.]+(\.[^@\s.]+)+$)"));
    return pattern.match(text.trimmed()).hasMatch();
}

void VyFFeedbackWindow::updateSubmitEnabled()
{
    // A message of only spaces or line breaks counts as empty.
    const bool ready = looksLikeEmail(m_email->text()) && !m_message->toPlainText().trimmed().isEmpty();
    m_submit->setEnabled(ready && m_state != State::Sending);
}

void VyFFeedbackWindow::setState(State state)
{
    // Stored before the rest because updateSubmitEnabled() reads it.
    m_state = state;
    const VyFConfigManager& config = VyFConfigManager::shared();
    switch (state) {
    case State::Editing:
        m_status->clear();
        m_statusIcon->clear();
        break;
    case State::Sending:
        m_status->setText(tr("Sending..."));
        setForeground(m_status, config.textColor());
        m_statusIcon->setPixmap(imageFromBundle(config.waittingImageName(), 20));
        break;
    case State::Succeeded:
        m_status->setText(tr("Thank you! Your feedback has been sent."));
        setForeground(m_status, config.textColor());
        m_statusIcon->setPixmap(imageFromBundle(config.okImageName(), 20));
        break;
    case State::Failed:
        m_status->setText(tr("Your feedback could not be sent. Please try again later."));
        setForeground(m_status, config.errorColor());
        m_statusIcon->setPixmap(imageFromBundle(config.exclamationImageName(), 20));
        break;
    }
    // Locking the fields keeps the visible text equal to what is being sent. After a failure they
    // unlock with the text intact, ready for another try.
    m_email->setReadOnly(state == State::Sending);
    m_message->setReadOnly(state == State::Sending);
    updateSubmitEnabled();
    // Emitted last, so listeners find the fields and the button already in the new state.
    emit stateChanged(state);
}

void VyFFeedbackWindow::submit()
{
    // The enabled button stands for valid input, so a direct call with a bad address or blank
    // message is refused as well.
    if (m_state == State::Sending || !m_submit->isEnabled())
        return;
    const VyFConfigManager& config = VyFConfigManager::shared();
    const QUrl url = config.endpoint(QStringLiteral("/feedback"));
    // Entered before the server check, so listeners see Sending and then Failed even when no
    // server is configured.
    setState(State::Sending);
    if (url.isEmpty()) {
        qWarning() << "Feedback: no feedback server is configured";
        setState(State::Failed);
        return;
    }
    const QJsonObject body{{QStringLiteral("pid"), config.productID()},
                           {QStringLiteral("email"), m_email->text().trimmed()},
                           {QStringLiteral("message"), m_message->toPlainText()},
                           {QStringLiteral("version"), versionOfBundle()}};
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // A redirect could carry the texts elsewhere: only the configured server gets them.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Gives up after 60 seconds without any bytes moving; the reply then ends with an error and
    // finished() reports Failed.
    request.setTransferTimeout(60000);
    m_reply = m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    connect(m_reply, &QNetworkReply::finished, this, &VyFFeedbackWindow::finished);
}

void VyFFeedbackWindow::finished()
{
    QNetworkReply* reply = m_reply;
    // Cleared first, so code run by the signals and the callback below finds no request in flight.
    m_reply = nullptr;
    if (!reply)
        return;
    // The reply is still emitting its signal, so it must not be deleted directly. Deletion waits
    // for the event loop, and reading it below remains valid.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An unfollowed redirect can arrive without a network error, so the status range is needed to
    // count a 302 as refused.
    const bool accepted = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
    if (!accepted) {
        // The e-mail and the text stay out of the log.
        qWarning() << "Feedback: the server did not accept the feedback; status" << status << "error"
                   << reply->error();
        setState(State::Failed);
        return;
    }
    // Clearing while the state is still Sending keeps the button disabled, and the empty message
    // keeps it so after Succeeded. The e-mail stays for a further message.
    m_message->clear();
    setState(State::Succeeded);
    // The callback is a copy, so it may replace the setting while it runs. It comes last, and
    // nothing here touches the window afterwards.
    if (const auto done = VyFConfigManager::shared().feedbackDidSubmit())
        done();
}

namespace {
// Becomes null by itself when the window is destroyed, so a closed window is never reused.
QPointer<VyFFeedbackWindow> s_window;

// The feedback framework shows this window through its presenter, installed when this library
// loads.
[[maybe_unused]] const bool s_presenterInstalled = [] {
    // Only the callback is stored at load time. The widget is made on the first show, because Qt
    // widgets need a running application object.
    VyFFeedback::setWindowPresenter([] {
        if (!s_window) {
            s_window = new VyFFeedbackWindow;
            // Closing destroys the window, so the next show builds a new one with the settings of
            // that moment.
            s_window->setAttribute(Qt::WA_DeleteOnClose);
        }
        s_window->show();
        // An open window may lie behind others, and show() alone would not bring it forward.
        s_window->raise();
        s_window->activateWindow();
    });
    return true;
}();
} // namespace

// Defined here because it needs s_window; the answer is null before the first show and after a
// closed window is deleted.
VyFFeedbackWindow* VyFFeedback::currentWindow()
{
    return s_window;
}
