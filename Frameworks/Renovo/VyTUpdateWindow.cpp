/*
 * Builds the dialog that tells the outcome of an update check and connects it to the checking
 * code. Both constructors go through build, which chooses between the two-button and the
 * one-button form by whether m_downloadURL is valid, so that member has to be set before build
 * runs. Colours are read from the shared configuration during construction, so later changes do
 * not reach an open window. A static initialiser registers the presenter that turns a Result into
 * a window, or into none when an automatic check found nothing new.
 */
#include "Renovo/VyTUpdateWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <ZuDizudor/VyTButton.h>

#include "Renovo/VyTConfigManager.h"
#include "Renovo/VyTUpdateManager.h"
#include "Workspace.h"

namespace {

// An empty list leaves the button's own colours in place. The border takes its first entry for all
// four states, while fill and title pass their whole lists on.
void styleButton(VyTButton* button, const QList<VyTColor>& fill, const QList<VyTColor>& border,
                 const QList<VyTColor>& title)
{
    const VyTConfigManager& config = VyTConfigManager::shared();
    button->setFixedSize(110, 32);
    button->setCornerRadius(config.buttonCornerRadius());
    if (!fill.isEmpty())
        button->setButtonStateColors(fill);
    if (!border.isEmpty())
        button->setButtonBorderColorWithNormal(border.value(0), border.value(0), border.value(0), border.value(0));
    if (!title.isEmpty())
        button->setTitleColors(title);
}

void setForeground(QWidget* widget, const VyTColor& color)
{
    if (!color.isValid())
        return;
    // Both roles are set because a QLabel draws its text with WindowText and a QPlainTextEdit with
    // Text.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

} // namespace

VyTUpdateWindow::VyTUpdateWindow(const QString& version, const QString& notes, const QUrl& downloadURL,
                                 QWidget* parent)
    : QDialog(parent)
    , m_downloadURL(downloadURL)
{
    build(tr("A new version %1 is available.").arg(version));
    m_notes = new QPlainTextEdit(this);
    m_notes->setReadOnly(true);
    m_notes->setPlainText(notes);
    setForeground(m_notes, VyTConfigManager::shared().textColor());
    // build has left the message at index 0 and the buttons at 1, so inserting at 1 puts the notes
    // between them, and the stretch gives them the spare height. The cast relies on build
    // installing a QVBoxLayout.
    static_cast<QVBoxLayout*>(layout())->insertWidget(1, m_notes, 1);
}

VyTUpdateWindow::VyTUpdateWindow(const QString& message, QWidget* parent)
    : QDialog(parent)
{
    // m_downloadURL stays empty here, so m_later and m_notes remain null and their accessors
    // return null.
    build(message);
}

void VyTUpdateWindow::build(const QString& message)
{
    const VyTConfigManager& config = VyTConfigManager::shared();
    setWindowTitle(tr("Software Update"));
    setMinimumWidth(420);
    if (config.windowBgColor().isValid()) {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, config.windowBgColor());
        setPalette(palette);
        setAutoFillBackground(true);
    }
    m_message = new QLabel(message, this);
    m_message->setWordWrap(true);
    // By default a QLabel guesses the format and would render text that looks like markup.
    m_message->setTextFormat(Qt::PlainText);
    setForeground(m_message, config.titleColor());

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    if (m_downloadURL.isValid()) {
        m_later = new VyTButton(this);
        m_later->setText(tr("Later"));
        styleButton(m_later, config.leftButtonColors(), config.leftButtonBorderColors(), config.leftButtonTitleColors());
        connect(m_later, &QAbstractButton::clicked, this, &QDialog::reject);
        buttons->addWidget(m_later);
    }
    m_download = new VyTButton(this);
    m_download->setText(m_downloadURL.isValid() ? tr("Download") : tr("OK"));
    styleButton(m_download, config.rightButtonColors(), {}, config.rightButtonTitleColors());
    // One button serves both forms: with an address it opens the browser and then closes the
    // dialog, without one it only closes it.
    connect(m_download, &QAbstractButton::clicked, this, [this] {
        if (m_downloadURL.isValid())
            download();
        accept();
    });
    buttons->addWidget(m_download);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(14);
    layout->addWidget(m_message);
    layout->addLayout(buttons);
}

void VyTUpdateWindow::download()
{
    // Only a secure address reaches the browser; the download itself is the user's.
    if (m_downloadURL.scheme() == QLatin1String("https"))
        Workspace::openUrl(m_downloadURL);
}

namespace {
// The update check opens this window through its presenter, installed when this library loads.
[[maybe_unused]] const bool s_presenterInstalled = [] {
    VyTUpdateManager::setWindowPresenter([](VyTUpdateManager::Result result,
                                            const std::optional<VyTUpdateManager::Release>& release, bool automatic,
                                            QPointer<VyTUpdateWindow>& opened) {
        VyTUpdateWindow* window = nullptr;
        if (result == VyTUpdateManager::Result::NewVersion && release) {
            window = new VyTUpdateWindow(release->version, release->notes, release->url);
        } else if (!automatic) {
            // Covers UpToDate and Failed; a release passed along with UpToDate is not shown. The
            // texts are looked up in VyTUpdateManager's translation context, so switching to this
            // class's tr() would miss translations filed there.
            window = new VyTUpdateWindow(result == VyTUpdateManager::Result::UpToDate
                                             ? VyTUpdateManager::tr("You are using the latest version.")
                                             : VyTUpdateManager::tr("Could not check for updates. Please try again later."));
        }
        if (window) {
            // The window has no parent to delete it, so it deletes itself on closing. The caller's
            // QPointer then becomes null, and window() with it.
            window->setAttribute(Qt::WA_DeleteOnClose);
            opened = window;
            // open() returns at once, unlike exec(), so finish can go on to emit its signal while
            // the dialog is showing.
            window->open();
        }
    });
    return true;
}();
} // namespace

VyTUpdateWindow* VyTUpdateManager::window() const
{
    // Defined in this file because converting the QPointer to a plain pointer needs the complete
    // window type, which the manager's own source only has declared.
    return m_window;
}
