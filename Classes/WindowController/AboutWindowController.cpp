/*
 * Fills a frameless dialog from the bundle's settings and the executable's dates, then manages its
 * own closing and deletion. The close control, reject() and window close events all go through
 * closeAction() to closeWindow(), where m_closing lets only the first request act. m_presented
 * then decides the ending: a presented sheet finishes through done() and is deleted by the
 * callback given in beginSheet(), while one that was not presented hides and deletes itself.
 */
#include "WindowController/AboutWindowController.h"

#include "ui_AboutWindowController.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QUrl>
#include <QtDebug>

#include <ZuDizudor/VyTView.h>

#include "Bundle.h"
#include "Dispatch.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/InfoPlistModel.h"
#include "Utilities/Localization.h"
#include "Utilities/Utilities.h"
#include "Workspace.h"

namespace {

constexpr qint64 copyrightBaseYear = 2026;

QString bundleString(const char* key)
{
    const QVariant value = Bundle::objectForInfoDictionaryKey(QString::fromLatin1(key));
    // A missing key or a value of another type gives an empty string; nothing is converted.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

AboutWindowController::AboutWindowController(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_ui(std::make_unique<Ui::AboutWindowController>())
{
    // Has to come first, since the connections and windowDidLoad() use the widgets it creates.
    m_ui->setupUi(this);
    connect(m_ui->closeButton, &QAbstractButton::clicked, this, &AboutWindowController::closeAction);
    connect(m_ui->websiteLabel, &QLabel::linkActivated, this, [this] { openWebsite(); });
    windowDidLoad();
}

// Defined here because the unique_ptr needs the complete Ui type to delete it, and the header only
// declares that type.
AboutWindowController::~AboutWindowController() = default;

QString AboutWindowController::informationLine(const QString& executablePath)
{
    // The executable's birth is when this build was made; file systems without birth times give
    // its last change instead.
    const QFileInfo executable(executablePath);
    // Stays empty when the path does not exist, which leaves the absent date to displayDate().
    std::optional<QDateTime> built;
    if (executable.exists()) {
        const QDateTime birth = executable.birthTime();
        built = birth.isValid() ? birth : executable.lastModified();
    }
    // Passing all four values in one arg() call replaces them in a single pass, so a "%2" inside
    // the name would not be substituted again.
    return localizedString("%1 %2 %3 %4")
        .arg(bundleString("CFBundleName"), bundleString("CFBundleShortVersionString"),
             localizedString("Build Date"), Utilities::displayDate(built));
}

QString AboutWindowController::rightsLine(qint64 year)
{
    const QString siteTag = InfoPlistModel::siteTag();
    // These two tags select the regional company name and a localized rights phrase; every other
    // tag gets the fixed English line below.
    if (siteTag == QLatin1String("KWT") || siteTag == QLatin1String("KWTSoftware")) {
        return QStringLiteral("Copyright © %1 %2 %3")
            .arg(QString::number(year), InfoPlistModel::regionalCompanyName(),
                 localizedString("All Rights Reserved."));
    }
    return QStringLiteral("Copyright © %1 %2. All rights reserved.").arg(QString::number(year),
                                                                          InfoPlistModel::companyName());
}

void AboutWindowController::windowDidLoad()
{
    // The painted main view is what the user sees; the window itself is clear.
    setAttribute(Qt::WA_TranslucentBackground);
    m_ui->mainView->setBackgroundColor(ColorRepair::alertBackgroundColor());
    m_ui->mainView->setBorderColor(ColorRepair::alerBorderColor());
    m_ui->mainView->setBorderWidth(1);
    m_ui->mainView->setCornerRadius(10);
    // Keeps the painted background beneath its sibling widgets, which it would otherwise cover.
    m_ui->mainView->lower();

    QFont nameFont = m_ui->Name->font();
    nameFont.setPixelSize(20);
    nameFont.setWeight(QFont::DemiBold);
    m_ui->Name->setFont(nameFont);
    setTextColor(m_ui->Name, ColorRepair::alertMiddleText());

    const qint64 year = Utilities::qe_displayCopyrightYearFromBaseYear(copyrightBaseYear);
    m_ui->copyrightLabel->setText(informationLine(QCoreApplication::applicationFilePath()) + QLatin1Char('\n')
                                  + rightsLine(year));
    QFont textFont = m_ui->copyrightLabel->font();
    textFont.setPixelSize(13);
    m_ui->copyrightLabel->setFont(textFont);
    setTextColor(m_ui->copyrightLabel, ColorRepair::aboutSubColor());

    QFont linkFont = m_ui->websiteLabel->font();
    linkFont.setPixelSize(14);
    m_ui->websiteLabel->setFont(linkFont);
    // With this off, a click emits linkActivated, which the constructor routes to openWebsite().
    // That handler ignores the link's own target.
    m_ui->websiteLabel->setOpenExternalLinks(false);
    m_ui->websiteLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    const QString display = InfoPlistModel::aboutHomeDisplayURL();
    // The display text is escaped because it is placed inside markup, where an ampersand or angle
    // bracket would be read as part of it.
    m_ui->websiteLabel->setText(
        display.isEmpty() ? QString()
                          : QStringLiteral("<a href=\"about:home\" style=\"color:#2f69ff; text-decoration: underline;\">%1</a>")
                                .arg(display.toHtmlEscaped()));
}

void AboutWindowController::openWebsite()
{
    // The text shown and the page opened are separate settings; a missing page opens nothing.
    const QUrl target = InfoPlistModel::AboutHomeURL();
    if (!target.isEmpty())
        Workspace::openUrl(target);
}

void AboutWindowController::beginSheet()
{
    if (m_presented)
        return;
    m_presented = true;
    Utilities::beginSheet(this, [this](int returnCode) {
        qDebug() << "About sheet closed with" << returnCode;
        // Deletion waits for the event loop, so the call that is ending the dialog can still
        // return through it.
        deleteLater();
    });
}

void AboutWindowController::closeWindow()
{
    if (m_closing)
        return;
    // Set before the steps below, so a close request arriving during them returns early and
    // closeEvent() accepts.
    m_closing = true;
    Utilities::setCurrentSheet(parentWidget());
    if (m_presented) {
        done(1);
    } else {
        // Without beginSheet() there is no callback to delete the dialog, so it has to do that
        // itself.
        hide();
        deleteLater();
    }
}

void AboutWindowController::closeAction()
{
    // The main thread closes directly instead of waiting on its own queue; any other thread blocks
    // until the close has run.
    if (DispatchQueue::isMainThread())
        closeWindow();
    else
        DispatchQueue::main().sync([this] { closeWindow(); });
}

void AboutWindowController::reject()
{
    closeAction();
}

void AboutWindowController::closeEvent(QCloseEvent* event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    // A close event from outside is refused and turned into a close request, so the sheet still
    // ends with code 1 and the stack is reset.
    event->ignore();
    closeAction();
}

void AboutWindowController::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    m_ui->mainView->setGeometry(rect());
}

QLabel* AboutWindowController::websiteLabel() const { return m_ui->websiteLabel; }
QLabel* AboutWindowController::Name() const { return m_ui->Name; }
QLabel* AboutWindowController::copyrightLabel() const { return m_ui->copyrightLabel; }
VyTView* AboutWindowController::mainView() const { return m_ui->mainView; }
QAbstractButton* AboutWindowController::closeControl() const { return m_ui->closeButton; }
