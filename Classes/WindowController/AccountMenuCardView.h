#pragma once
// The account menu's card: the signed-in user's round avatar, display name and e-mail address, a
// divider and the rows "My Account" and "Membership Center", on a rounded card in the light or
// dark palette. The appearance follows the card's palette (dark when its window colour is dark),
// which the panel takes from the window it drops down from. The card does not draw its own
// shadow; the panel behind it paints one from shadowColor() and shadowBlurRadius().
//
// The avatar is fetched through URLSession only from an address ServerAddress allows; it is
// decoded off the main thread and shown only while the card still asks for that address.
// Failures keep the default avatar, silently. Main thread.

#include <QColor>
#include <QImage>
#include <QWidget>

#include <memory>

class AccountMenuButton;
class ElidingLabel;
class QLabel;
class URLSessionDataTask;

class AccountMenuCardView : public QWidget {
    Q_OBJECT
public:
    explicit AccountMenuCardView(QWidget* parent = nullptr);
    ~AccountMenuCardView() override;

    AccountMenuButton* myAccountButton() const { return m_myAccountButton; }
    AccountMenuButton* memberCenterButton() const { return m_memberCenterButton; }
    // The tinted circle behind the picture.
    QLabel* avatarContainerView() const { return m_avatarContainerView; }
    QLabel* avatarImageView() const { return m_avatarImageView; }
    ElidingLabel* displayNameLabel() const { return m_displayNameLabel; }
    ElidingLabel* emailLabel() const { return m_emailLabel; }
    QWidget* dividerView() const { return m_dividerView; }

    const QString& displayName() const { return m_displayName; }
    void setDisplayName(const QString& name) { m_displayName = name; }
    const QString& email() const { return m_email; }
    void setEmail(const QString& email) { m_email = email; }
    // The trimmed avatar address last asked for.
    const QString& avatarURLString() const { return m_avatarURLString; }
    // The picture in the avatar circle: the default avatar or the downloaded one, as decoded.
    const QImage& avatarImage() const { return m_avatarImage; }
    bool isShowingDefaultAvatar() const { return m_showsDefaultAvatar; }

    // Shows the default avatar at once and fetches the given address in the background.
    void updateAvatar(const QString& urlString);
    // Applies the palette of the current appearance, the texts and the fonts, rows included.
    void updateAppearance();

    bool isDark() const { return m_isDark; }
    QColor backgroundColor() const;
    QColor borderColor() const;
    QColor shadowColor() const;
    qreal shadowBlurRadius() const;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void cancelAvatarDownload();
    void showAvatar(const QImage& image, bool isDefault);

    AccountMenuButton* m_myAccountButton = nullptr;
    AccountMenuButton* m_memberCenterButton = nullptr;
    QLabel* m_avatarContainerView = nullptr;
    QLabel* m_avatarImageView = nullptr;
    ElidingLabel* m_displayNameLabel = nullptr;
    ElidingLabel* m_emailLabel = nullptr;
    QWidget* m_dividerView = nullptr;
    QString m_displayName;
    QString m_email;
    QString m_avatarURLString;
    std::shared_ptr<URLSessionDataTask> m_avatarDataTask;
    QImage m_avatarImage;
    bool m_showsDefaultAvatar = true;
    bool m_isDark = false;
    bool m_applyingAppearance = false;
};
