#pragma once
// The content of the main window: the title bar over the framed content area, which holds the
// home container for the whole run. The title bar shows the application name, the Home control
// with the current tool's name, the image-expansion back link and the account button; pages
// drive it with notifications ("titleNameIsHidden", "titlebarColor",
// "AIExpandShowBackLinkNotification", "AIExpandBackConfirmNotification"). The Home control asks
// before going home where work would be lost. Main thread only.
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include "NotificationCenter.h"
#include "Utilities/NotificationNames.h"

class AccountMenuPanelController;
class HomeViewController;
class QLabel;
class QUrl;
class VySelectView;
class VyTButton;
class VyTLinkTextField;
class VyTView;


class MainViewController : public QWidget
{
    Q_OBJECT

public:
    explicit MainViewController(QWidget* parent = nullptr);
    ~MainViewController() override;

    // The controller's view: this widget, built on the first call.
    QWidget* view();
    bool isViewLoaded() const { return m_viewLoaded; }

    HomeViewController* homeViewController() const { return m_homeViewController; }

    // Outlets.
    QWidget* contentBox() const { return m_contentBox; }
    VyTButton* registerButton() const { return m_registerButton; }
    QLabel* bundleName() const { return m_bundleName; }
    QWidget* appNameView() const { return m_appNameView; }
    VyTButton* backBtn() const { return m_backBtn; }
    QLabel* backBtnIcon() const { return m_backBtnIcon; }
    QLabel* backLabel() const { return m_backLabel; }
    VyTLinkTextField* backLinkText() const { return m_backLinkText; }
    VyTView* titleBarView() const { return m_titleBarView; }
    VySelectView* backBtnView() const { return m_backBtnView; }
    QLabel* backIcon() const { return m_backIcon; }
    QLabel* backBtnLabel() const { return m_backBtnLabel; }
    VyTView* mainView() const { return m_mainView; }

    // Styles the Home control and names the current tool.
    void setBackButtonLayer();
    // The account button: sign-in window while nobody is signed in, else the account panel.
    void registerAction(QObject* sender);
    // Made on first use and kept.
    AccountMenuPanelController* accountMenuPanelController();
    // The panel's "My Account" row.
    void performOriginalRegisterAction();
    // The panel's "Membership Center" row.
    void openMemberCenter();
    // The Home control.
    void backAction();
    void backToHomeFromRepairPage();

    // Set once the user ticked "Don't show again" on the back-to-home sheet; kept until the
    // process ends.
    static bool skipRepairBackHomePrompt();
    static void resetSkipRepairBackHomePromptForTesting();

    // The membership-centre address for an account-site address and a token, or an empty URL
    // when either is missing or the address is not one we may send a token to.
    static QUrl memberCenterURL(const QString& address, const QString& stid);
    // The base library's configuration file (JSON); "Account3_0TestEnvironment" chooses the test
    // account site.
    static QString accountConfigPath();

protected:
    void viewDidLoad();
    void resizeEvent(QResizeEvent* event) override;

private:
    void handleBotification(const QVariantMap& userInfo);
    void titlebarColorEvent(const QVariantMap& userInfo);
    void showAIExpandBackLink();
    void hideAIExpandBackLink();
    void setBackGroupHidden(bool hidden);
    void layoutViews();

    bool m_viewLoaded = false;
    HomeViewController* m_homeViewController = nullptr;
    QWidget* m_contentBox = nullptr;
    VyTButton* m_registerButton = nullptr;
    QLabel* m_bundleName = nullptr;
    QWidget* m_appNameView = nullptr;
    VyTButton* m_backBtn = nullptr;
    QLabel* m_backBtnIcon = nullptr;
    QLabel* m_backLabel = nullptr;
    VyTLinkTextField* m_backLinkText = nullptr;
    VyTView* m_titleBarView = nullptr;
    VySelectView* m_backBtnView = nullptr;
    QLabel* m_backIcon = nullptr;
    QLabel* m_backBtnLabel = nullptr;
    VyTView* m_mainView = nullptr;
    AccountMenuPanelController* m_accountMenuPanelController = nullptr;
    QList<NotificationCenter::Observer> m_observers;
};
