#pragma once
// The account drop-down panel shown under the title bar's account button while a user is signed
// in: avatar, name, e-mail and the rows "My Account" and "Membership Center". Main thread only.
#include <QObject>
#include <QFrame>
#include <QPointer>

#include <functional>

class QLabel;
class QNetworkAccessManager;
class QWidget;

class AccountMenuPanelController : public QObject
{
    Q_OBJECT

public:
    explicit AccountMenuPanelController(QObject* parent = nullptr);
    ~AccountMenuPanelController() override;

    // Run after the panel has hidden itself.
    std::function<void()> onMyAccount;
    std::function<void()> onMemberCenter;

    // Shows the panel at the window's top right, or hides it when it is showing.
    void toggleRelativeToWindow(QWidget* window, QWidget* sourceView, const QString& displayName,
                                const QString& email, const QString& avatarURLString);
    bool isShown() const;
    QFrame* panel() const { return m_panel; }

private:
    void build();
    void setAvatarPlaceholder(const QString& displayName);
    void loadAvatar(const QString& urlString, const QString& displayName);
    void rowClicked(const std::function<void()>& action);

    QPointer<QFrame> m_panel;
    QLabel* m_avatar = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_email = nullptr;
    QNetworkAccessManager* m_network = nullptr;
    quint64 m_avatarRequest = 0;
};
