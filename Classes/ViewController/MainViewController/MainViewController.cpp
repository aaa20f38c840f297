/*
 * Builds the main window's title bar and content frame, keeps the title bar in step with the open
 * page, and decides what has to be confirmed before a tool is left. view() builds the widget tree
 * once; after that, pages reach it through notifications, whose handlers switch the back group,
 * the bar's colour and the expansion link. The name shown for a tool is read from shared state,
 * NavigationItemView::currentFunction() and the page types in Utilities, so that state has to be
 * set before a page posts its notification. Leaving runs from the Home control through
 * backAction() to the home container, and the current function is then set to 8, the value used
 * for no tool. The account button leads either to the sign-in window or to a panel whose rows call
 * back into this class.
 */
#include "ViewController/MainViewController/MainViewController.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QUrl>

#include <optional>

#include <ZoDuzeDod/Helper.h>
#include <ZuDizudor/VySelectView.h>
#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTLinkTextField.h>
#include <ZuDizudor/VyTView.h>

#include "CustomUI/Button/VyTButtonCustom.h"
#include "Manager/GA/GABuriedManager.h"
#include "Manager/RegisterManager/QeNewAccountManager.h"
#include "Manager/RegisterManager/RegisterManager.h"
#include "Manager/RepairFileManager.h"
#include "ServerAddress.h"
#include "UserDefaults.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/InfoPlistModel.h"
#include "Utilities/Localization.h"
#include "Utilities/NotificationNames.h"
#include "Utilities/QeLog.h"
#include "Utilities/Utilities.h"
#include "ViewController/HomeViewController/HomeViewController.h"
#include "CustomUI/View/NavigationItemView.h"
#include "WindowController/AccountMenuPanelController.h"
#include "WindowController/AlertWindowController.h"
#include "Workspace.h"

namespace {

// Has to agree with the 40 points that HomeViewController leaves free above an add-file page: the
// bar is laid over the container rather than above it, so a taller bar would cover the top of that
// page.
constexpr int kTitleBarHeight = 40;

// Not stored: the choice lasts until the process ends.
bool s_skipRepairBackHomePrompt = false;

// A null image gives a null pixmap, with which a label simply shows no picture.
QPixmap pixmapNamed(const QString& name)
{
    return QPixmap::fromImage(imageNamed(name));
}

// Works on a copy of the label's palette and replaces only WindowText, the role QLabel draws its
// text with, so the other colours stay as they were.
void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// The account site's address as configured: with the slashes around it trimmed, and empty when
// the build names no site (an empty value or a host in the reserved ".invalid" domain).
QString configuredAccountSite(const QString& address)
{
    // Works on a copy, one slash at a time from each end, so "//a/b/" becomes "a/b" and a value
    // made only of slashes becomes empty. The trimmed end matters because memberCenterURL()
    // appends a path that starts with its own slash.
    QString trimmed = address;
    while (trimmed.startsWith(QLatin1Char('/')))
        trimmed.remove(0, 1);
    while (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const QString host = QUrl(trimmed).host().toLower();
    // The suffix is compared with its leading dot, so a host such as "notinvalid" is not mistaken
    // for one in the reserved domain.
    if (host == QLatin1String("invalid") || host.endsWith(QLatin1String(".invalid")))
        return {};
    return trimmed;
}

// True makes openMemberCenter() read "AccountSiteTestURL" instead of "AccountSiteURL".
bool accountTestEnvironment()
{
    return Helper::account3TestEnvironment();
}

} // namespace

MainViewController::MainViewController(QWidget* parent)
    : QWidget(parent)
{
}

// The notification centre is shared and does not belong to this widget, so each observer added in
// viewDidLoad() is taken out by hand. The account panel is made without a parent, so Qt's
// parent-child clean-up does not reach it; if it was never opened the pointer is null and delete
// does nothing.
MainViewController::~MainViewController()
{
    for (NotificationCenter::Observer observer : m_observers)
        NotificationCenter::defaultCenter().removeObserver(observer);
    delete m_accountMenuPanelController;
}

QWidget* MainViewController::view()
{
    if (!m_viewLoaded) {
        // Set before the build, so that a call to view() made while viewDidLoad() is running
        // returns this widget instead of building everything a second time.
        m_viewLoaded = true;
        viewDidLoad();
    }
    return this;
}

// The order matters. The title bar's widgets come first because setBackGroupHidden() and
// setBackButtonLayer() use them without null checks, and the home container has to exist before
// setBackButtonLayer() or layoutViews() runs. Observers are added near the end, so what is posted
// while the container is being built does not reach this class; the starting state is set directly
// instead.
void MainViewController::viewDidLoad()
{
    setObjectName(QStringLiteral("MainViewController"));

    // The framed content area, holding the home container.
    m_mainView = new VyTView(this);
    m_mainView->setObjectName(QStringLiteral("mainView"));
    m_contentBox = new QWidget(m_mainView);
    m_contentBox->setObjectName(QStringLiteral("contentBox"));

    // The title bar lies over the top of the content area.
    m_titleBarView = new VyTView(this);
    m_titleBarView->setObjectName(QStringLiteral("titleBarView"));
    m_titleBarView->setBorderColor(ColorRepair::dividerLineColor1());
    auto* bar = new QHBoxLayout(m_titleBarView);
    bar->setContentsMargins(20, 0, 16, 0);
    bar->setSpacing(8);

    m_appNameView = new QWidget(m_titleBarView);
    m_appNameView->setObjectName(QStringLiteral("appNameView"));
    auto* nameLayout = new QHBoxLayout(m_appNameView);
    nameLayout->setContentsMargins(0, 0, 8, 0);
    m_bundleName = new QLabel(m_appNameView);
    m_bundleName->setObjectName(QStringLiteral("bundleName"));
    QFont nameFont = m_bundleName->font();
    nameFont.setPointSizeF(14);
    nameFont.setBold(true);
    m_bundleName->setFont(nameFont);
    nameLayout->addWidget(m_bundleName);
    bar->addWidget(m_appNameView);

    m_backBtnView = new VySelectView(m_titleBarView);
    m_backBtnView->setObjectName(QStringLiteral("backBtnView"));
    m_backBtnView->setFixedHeight(28);
    m_backBtnView->setCursor(Qt::PointingHandCursor);
    auto* homeLayout = new QHBoxLayout(m_backBtnView);
    homeLayout->setContentsMargins(8, 0, 8, 0);
    homeLayout->setSpacing(4);
    m_backIcon = new QLabel(m_backBtnView);
    m_backIcon->setObjectName(QStringLiteral("backIcon"));
    m_backIcon->setFixedSize(16, 16);
    m_backIcon->setScaledContents(true);
    m_backBtnLabel = new QLabel(m_backBtnView);
    m_backBtnLabel->setObjectName(QStringLiteral("backBtnLabel"));
    homeLayout->addWidget(m_backIcon);
    homeLayout->addWidget(m_backBtnLabel);
    bar->addWidget(m_backBtnView);

    m_backBtnIcon = new QLabel(m_titleBarView);
    m_backBtnIcon->setObjectName(QStringLiteral("backBtnIcon"));
    m_backBtnIcon->setFixedSize(16, 16);
    m_backBtnIcon->setScaledContents(true);
    m_backBtnIcon->setPixmap(pixmapNamed(QStringLiteral("title_separator")));
    bar->addWidget(m_backBtnIcon);

    // A member of the back group that draws nothing in this layout; it has no action.
    m_backBtn = new VyTButton(m_titleBarView);
    m_backBtn->setObjectName(QStringLiteral("backBtn"));
    m_backBtn->setFixedSize(0, 0);
    m_backBtn->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(m_backBtn);

    m_backLabel = new QLabel(m_titleBarView);
    m_backLabel->setObjectName(QStringLiteral("backLabel"));
    QFont toolFont = m_backLabel->font();
    toolFont.setPointSizeF(13);
    toolFont.setBold(true);
    m_backLabel->setFont(toolFont);
    bar->addWidget(m_backLabel);

    m_backLinkText = new VyTLinkTextField(m_titleBarView);
    m_backLinkText->setObjectName(QStringLiteral("backLinkText"));
    bar->addWidget(m_backLinkText);
    bar->addStretch(1);

    m_registerButton = new VyTButton(m_titleBarView);
    m_registerButton->setObjectName(QStringLiteral("registerButton"));
    m_registerButton->setFixedSize(28, 28);
    m_registerButton->setToolTip(localizedString("Account"));
    // The button is passed as the sender because registerAction() places the account panel
    // relative to it.
    connect(m_registerButton, &VyTButton::clicked, this, [this] { registerAction(m_registerButton); });
    bar->addWidget(m_registerButton);

    // 1-2. The application's name; the back group starts hidden.
    m_bundleName->setText(Utilities::bundelName());
    setBackGroupHidden(true);

    // 3-4. The framed content area and the clear title bar.
    m_mainView->setBorderWidth(1.0);
    m_mainView->setBorderColor(ColorRepair::mainViewBorderColor());
    m_mainView->setBackgroundColor(QColor(Qt::transparent));
    m_mainView->setCornerRadius(12);
    m_titleBarView->setBackgroundColor(QColor(Qt::transparent));
    m_titleBarView->setBorderWidth(0);

    // 5-6. The home container, then no tool.
    m_homeViewController = new HomeViewController(m_contentBox);
    m_homeViewController->view();
    // Set before the first setBackButtonLayer() below, which then finds no tool, leaving the tool
    // label without text and the sidebar selection alone.
    NavigationItemView::setCurrentFunction(8);

    // 7. The image-expansion back link, hidden until that page asks for it.
    const QString linkPart = localizedString("Photo Repair");
    // Both parts go in with a single arg() call, which fills the two markers in one pass, so a "%"
    // sequence inside a translation is not taken for a marker. In English the text reads "Photo
    // Repair", a division slash, then "AI Expand Image".
    const QString linkText = QStringLiteral("%1  \u2215   %2").arg(linkPart, localizedString("AI Expand Image"));
    QFont linkFont = m_backLinkText->font();
    linkFont.setPointSizeF(14);
    // A click on the link only posts a notification. The link stays up until
    // AIExpandBackConfirmNotification arrives and hideAIExpandBackLink() runs, so the page can
    // still refuse to go back.
    m_backLinkText->drawLinkTextFiledAttributed(linkText, linkPart, ColorRepair::fontColor3(), QColor(Qt::transparent),
                                                linkFont, [] {
                                                    NotificationCenter::defaultCenter().post(AIExpandBackClickNotification);
                                                });
    m_backLinkText->hide();

    // 8. The account button.
    m_registerButton->show();
    // Matches "KWT" anywhere in the site tag, in capitals only. The two pictures are set through
    // different helpers, so a change to one branch does not carry over to the other.
    if (InfoPlistModel::siteTag().contains(QLatin1String("KWT")))
        VyTButtonCustom::setUIImage(*m_registerButton, QStringLiteral("register"));
    else
        VyTButtonCustom::setUIImage2(*m_registerButton, QStringLiteral("accountCenter"));

    // 9. What the pages tell the title bar.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // The handlers hold a guarded pointer rather than this, so a call that comes after the widget
    // is gone does nothing.
    QPointer<MainViewController> self = this;
    m_observers << center.addObserver(titleNameIsHidden, [self](const QString&, const QVariantMap& info, const void*) {
        if (self)
            self->handleBotification(info);
    });
    setBackButtonLayer();
    m_observers << center.addObserver(titlebarColor, [self](const QString&, const QVariantMap& info, const void*) {
        if (self)
            self->titlebarColorEvent(info);
    });
    m_observers << center.addObserver(AIExpandShowBackLinkNotification, [self](const QString&, const QVariantMap&, const void*) {
        if (self)
            self->showAIExpandBackLink();
    });
    m_observers << center.addObserver(AIExpandBackConfirmNotification, [self](const QString&, const QVariantMap&, const void*) {
        if (self)
            self->hideAIExpandBackLink();
    });
    // Resize events that came before the children existed were ignored by layoutViews(), so the
    // first geometry has to be applied here.
    layoutViews();
}

void MainViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutViews();
}

void MainViewController::layoutViews()
{
    // A resize can arrive before view() has been called, when there are no children to place yet.
    if (!m_mainView)
        return;
    m_mainView->setGeometry(rect());
    // Inside the frame's 1-point border.
    m_contentBox->setGeometry(m_mainView->rect().adjusted(1, 1, -1, -1));
    m_homeViewController->setGeometry(m_contentBox->rect());
    // The bar starts inside the frame's border. At a width of 1000 it runs from x = 1 and is 998
    // wide, the same as the content box; below a width of 2 the result is held at 0 instead of
    // going negative.
    m_titleBarView->setGeometry(1, 1, qMax(0, width() - 2), kTitleBarHeight);
    // Keeps the bar above the content frame, which covers the whole widget and would otherwise be
    // able to hide it and take its clicks.
    m_titleBarView->raise();
}

// Switches the application name, the Home control, the separator and the tool's name together.
// isHidden() is used for the link because it reports the link's own state even while the window is
// not on screen, which isVisible() would not.
void MainViewController::setBackGroupHidden(bool hidden)
{
    m_appNameView->setHidden(hidden);
    m_backBtn->setHidden(hidden);
    m_backBtnIcon->setHidden(hidden);
    m_backBtnView->setHidden(hidden);
    // The tool's name and the image-expansion link take turns.
    m_backLabel->setHidden(hidden || !m_backLinkText->isHidden());
}

// A missing "showName" reads as false and therefore shows the back group. The control is restyled
// each time it is shown, because the current tool may have changed since the last time.
void MainViewController::handleBotification(const QVariantMap& userInfo)
{
    if (userInfo.value(QStringLiteral("showName")).toBool()) {
        setBackGroupHidden(true);
        m_titleBarView->setBorderWidth(0);
    } else {
        setBackGroupHidden(false);
        m_titleBarView->setBorderWidth(0.5);
        setBackButtonLayer();
    }
}

// A missing "change" reads as false and makes the bar clear again.
void MainViewController::titlebarColorEvent(const QVariantMap& userInfo)
{
    if (userInfo.value(QStringLiteral("change")).toBool())
        m_titleBarView->setBackgroundColor(ColorRepair::fileRepairBackgroundColor());
    else
        m_titleBarView->setBackgroundColor(QColor(Qt::transparent));
}

// The link's own hidden flag is the only record that it has replaced the tool's name;
// setBackGroupHidden() reads it later to keep the name from coming back beside the link.
void MainViewController::showAIExpandBackLink()
{
    m_backLabel->hide();
    m_backLinkText->show();
}

void MainViewController::hideAIExpandBackLink()
{
    m_backLinkText->hide();
    // The name returns only if the back group is showing, with the Home control standing for the
    // whole group. If the page has already gone home, the name stays hidden.
    m_backLabel->setHidden(m_backBtnView->isHidden());
}

// Runs at start-up and again whenever the back group is shown, so it has to be repeatable: it sets
// the same looks and handlers anew and then looks up the tool's name.
void MainViewController::setBackButtonLayer()
{
    m_backBtnView->setCornerRadius(4);
    m_backBtnView->setBackgroundColor(QColor(Qt::transparent));
    m_backBtnLabel->setText(localizedString("Home"));
    setTextColor(m_backBtnLabel, ColorRepair::backBtnColor2());
    m_backIcon->setPixmap(pixmapNamed(QStringLiteral("home")));

    QPointer<MainViewController> self = this;
    m_backBtnView->setMouseDidEntered([](VySelectView* view) { view->setBackgroundColor(ColorRepair::backBtnColor1()); });
    m_backBtnView->setMouseDidExited([](VySelectView* view) { view->setBackgroundColor(QColor(Qt::transparent)); });
    m_backBtnView->setViewDidSelected([self](VySelectView* view, bool) {
        // The hover colour is cleared before acting, since going home can hide the control while
        // the pointer is still over it.
        view->setBackgroundColor(QColor(Qt::transparent));
        if (self)
            self->backAction();
    });

    // Holds the untranslated text key and the sidebar page the tool belongs to: 0 for the repair
    // home, 1 for the AI enhancer.
    struct ToolName
    {
        const char* text;
        int navigationType;
    };
    std::optional<ToolName> tool;
    // Video and photo each serve three tools, told apart by their page type: 1 enhances, 2
    // colourises, and any other value is plain repair. With PhotoRepair and an image page type of
    // 2, the label becomes "Colorize Photos" and sidebar entry 1 is marked. Audio and documents
    // have only the repair tool.
    switch (NavigationItemView::currentFunction()) {
    case VideoRepair:
        if (Utilities::videoPageType() == 1)
            tool = ToolName{"Enhance Video Quality", 1};
        else if (Utilities::videoPageType() == 2)
            tool = ToolName{"Colorize Videos", 1};
        else
            tool = ToolName{"Video Repair", 0};
        break;
    case PhotoRepair:
        if (Utilities::imagePageType() == 1)
            tool = ToolName{"Enhance Photo Quality", 1};
        else if (Utilities::imagePageType() == 2)
            tool = ToolName{"Colorize Photos", 1};
        else
            tool = ToolName{"Photo Repair", 0};
        break;
    case AudioRepair:
        tool = ToolName{"Audio Repair", 0};
        break;
    case DocumentRepair:
        tool = ToolName{"File Repair", 0};
        break;
    default:
        break;
    }
    // Without a known tool, the label's previous text and the sidebar's selection are left as they
    // are.
    if (tool) {
        m_backLabel->setText(localizedString(tool->text));
        m_homeViewController->selectNavigationType(quint64(tool->navigationType));
    }
    setTextColor(m_backLabel, ColorRepair::backBtnColor3());
}

// The checks run from the strictest to the mildest, and the first that applies ends the method: an
// expansion in progress, nothing in the lists, a running repair, an enhancer page, and finally
// repaired files not yet exported. Moving one changes which question the user sees. The sheets
// answer through a callback, so the method has returned before the choice is known.
void MainViewController::backAction()
{
    // An image expansion cannot be left half done.
    if (Utilities::isAIExpandingPhoto()) {
        AlertWindowController::alertWithMiddleMessage(localizedString("AI expanding image, please try again later."),
                                                      localizedString("OK"), QString(), 4)
            ->beginSheetCompletionHandler({});
        return;
    }

    RepairFileManager& engine = RepairFileManager::defaultManager();
    RepairedFileModelList* repaired = engine.currentRepairedFiles();
    // With no repaired, failed or waiting file there is nothing to lose, so no question is asked.
    // The list pointer may be null, which counts as empty.
    if ((!repaired || repaired->isEmpty()) && engine.repairFailedModels().isEmpty()
        && engine.currentUnrepairedFilesCount() == 0) {
        m_homeViewController->backToHome();
        NavigationItemView::setCurrentFunction(8);
        return;
    }

    QPointer<MainViewController> self = this;
    // This question comes before the "don't show again" choice is looked at, so that choice never
    // silences it while a repair is running.
    if (engine.repairingFile()) {
        AlertWindowController::alertWithMessage(
            localizedString("Return to Home？"),
            localizedString("The repair may be interrupted and the repaired files will not be saved if you return."),
            localizedString("Home_inquiry"), localizedString("Cancel_cancel"), 4)
            ->beginSheetCompletionHandler([self](qint64 response) {
                if (response == 1 && self)
                    self->backToHomeFromRepairPage();
            });
        return;
    }

    // Reached only when files are listed and no repair is running. It is recorded before any
    // question below, so it also counts clicks the user then cancels.
    GABuriedManager::defaultManager().addBackHomeGA();

    const quint64 function = NavigationItemView::currentFunction();
    // The page type counts only together with its own function, because both types can be read
    // whichever tool is open; a video page type of 1 says nothing while the audio tool is showing.
    const bool videoEnhancePage = function == VideoRepair && (Utilities::videoPageType() == 1 || Utilities::videoPageType() == 2);
    const bool photoEnhancePage = function == PhotoRepair && (Utilities::imagePageType() == 1 || Utilities::imagePageType() == 2);
    if (videoEnhancePage || photoEnhancePage) {
        // A photo page gets the interruption warning every time, a video page only while
        // isEnhancing() is true. Otherwise the text just says that the results will not be kept.
        const QString subMessage = photoEnhancePage || Utilities::isEnhancing()
            ? localizedString("The enhancement may be interrupted and the enhanced files will not be saved if you return.")
            : localizedString("Enhanced results will not be saved after returning to the home page.");
        AlertWindowController::alertWithMessage(localizedString("Return to Home？"), subMessage,
                                                localizedString("Home_inquiry"), localizedString("Cancel_cancel"), 4)
            ->beginSheetCompletionHandler([self](qint64 response) {
                // The widget may have been destroyed while the sheet was open, so the guarded
                // pointer is tested along with the answer.
                if (response != 1 || !self)
                    return;
                self->m_homeViewController->backToHome();
                NavigationItemView::setCurrentFunction(8);
            });
        return;
    }

    // Asked only if a repaired file has not been exported and the prompt has not been switched
    // off; otherwise the page is left at once.
    if (engine.hasUnexportedCurrentRepairedFiles() && !s_skipRepairBackHomePrompt) {
        AlertWindowController* alert = AlertWindowController::alertWithMessage(
            localizedString("Back to the home page?"),
            localizedString("This operation will clear the file list. You can find the repaired file in \"Repair History\"."),
            localizedString("Cancel"), localizedString("Home_inquiry"), 4);
        alert->setShowsNoPromptOption(true);
        QPointer<AlertWindowController> sheet = alert;
        alert->beginSheetCompletionHandler([self, sheet](qint64 response) {
            // The tick counts whichever button closed the sheet.
            if (sheet && sheet->noPromptChecked())
                s_skipRepairBackHomePrompt = true;
            if (response == -1 && self)
                self->backToHomeFromRepairPage();
        });
        return;
    }
    backToHomeFromRepairPage();
}

// The shared last step for the repair tools, used both after a confirmed sheet and when none is
// needed. It also puts the expansion link away, so that the next tool's name is not held back by
// it.
void MainViewController::backToHomeFromRepairPage()
{
    m_homeViewController->backToHome();
    NavigationItemView::setCurrentFunction(8);
    m_backLinkText->hide();
}

bool MainViewController::skipRepairBackHomePrompt()
{
    return s_skipRepairBackHomePrompt;
}

void MainViewController::resetSkipRepairBackHomePromptForTesting()
{
    s_skipRepairBackHomePrompt = false;
}

void MainViewController::registerAction(QObject* sender)
{
    RegisterManager& account = RegisterManager::defaultManager();
    if (!account.isLogin()) {
        account.show();
        return;
    }
    // When this widget is itself the top-level window, or none is found, the application's main
    // window is used as the panel's reference instead.
    QWidget* window = this->window();
    if (!window || window == this)
        window = Utilities::mainWindow();
    auto* source = qobject_cast<QWidget*>(sender);
    // A sender that is null or not a widget cannot anchor the panel, so the account button stands
    // in for it.
    if (!source)
        source = m_registerButton;
    QeNewAccountManager& profile = QeNewAccountManager::shared();
    // Turns a null string into an empty one that is not null, so the panel gets non-null text for
    // the name, email and picture even when the profile has none.
    const auto orEmpty = [](const QString& text) { return text.isNull() ? QString(QLatin1String("")) : text; };
    accountMenuPanelController()->toggleRelativeToWindow(window, source, orEmpty(profile.name()),
                                                         orEmpty(account.registeredEmail()), orEmpty(profile.head_pic()));
}

// The panel has no parent, so this class owns it and deletes it in the destructor. Its callbacks
// hold a guarded pointer, as the notification handlers do.
AccountMenuPanelController* MainViewController::accountMenuPanelController()
{
    if (!m_accountMenuPanelController) {
        m_accountMenuPanelController = new AccountMenuPanelController;
        QPointer<MainViewController> self = this;
        m_accountMenuPanelController->onMyAccount = [self] {
            if (self)
                self->performOriginalRegisterAction();
        };
        m_accountMenuPanelController->onMemberCenter = [self] {
            if (self)
                self->openMemberCenter();
        };
    }
    return m_accountMenuPanelController;
}

// Ends in the same RegisterManager window that registerAction() opens for a signed-out user, but
// records the click in the analytics first.
void MainViewController::performOriginalRegisterAction()
{
    NavigationItemView::setActionNameType(1);
    GABuriedManager& analytics = GABuriedManager::defaultManager();
    analytics.titleBarRegisterGa();
    analytics.registerShowOtherGa();
    RegisterManager::defaultManager().show();
}

QString MainViewController::accountConfigPath()
{
    return Helper::configPlistPath();
}

QUrl MainViewController::memberCenterURL(const QString& address, const QString& stid)
{
    // Trimming here lets callers pass the address as configured. openMemberCenter() passes one
    // already trimmed, which comes through unchanged.
    const QString site = configuredAccountSite(address);
    if (site.isEmpty() || stid.isEmpty())
        return {};
    // Every character outside the unreserved set is encoded, so the token stays one value of
    // one query item whatever it holds ("&", "=", "#" included).
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(stid));
    // A token "a&b=c" arrives here as "a%26b%3Dc". Site and token are filled in by one arg() call,
    // so the "%26" is not read as a marker. The "#" comes before the question mark, so QUrl treats
    // the route and the token as the fragment, and url.query() would be empty.
    const QUrl url(QStringLiteral("%1/#/cusCenter?stid=%2").arg(site, encoded), QUrl::StrictMode);
    // The token must not leave the machine in the clear.
    if (!url.isValid() || !ServerAddress::isUsable(url))
        return {};
    return url;
}

void MainViewController::openMemberCenter()
{
    const QString key = accountTestEnvironment() ? QStringLiteral("AccountSiteTestURL") : QStringLiteral("AccountSiteURL");
    const QString site = configuredAccountSite(InfoPlistModel::stringForKey(key));
    const QString stid = RegisterManager::defaultManager().stid();
    // Tested here as well as in memberCenterURL() so that a missing setting or token is logged
    // differently from an address that was turned down; the empty URL alone would not tell the two
    // apart.
    if (site.isEmpty() || stid.isEmpty()) {
        QeLogError(QStringLiteral("Open Member Center failed: host or stid is empty"));
        return;
    }
    const QUrl url = memberCenterURL(site, stid);
    if (url.isEmpty()) {
        // The address carries the token: it is never logged.
        QeLogError(QStringLiteral("Open Member Center failed: invalid URL"));
        return;
    }
    Workspace::openUrl(url);
}
