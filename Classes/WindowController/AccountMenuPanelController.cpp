#include "WindowController/AccountMenuPanelController.h"

#include <QFrame>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include "Utilities/Localization.h"

namespace {
constexpr int kAvatarSize = 40;
constexpr int kPanelWidth = 240;
constexpr qint64 kMaxAvatarBytes = 2 * 1024 * 1024;

QPixmap roundAvatar(const QImage& image)
{
    QPixmap result(kAvatarSize, kAvatarSize);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addEllipse(0, 0, kAvatarSize, kAvatarSize);
    painter.setClipPath(clip);
    painter.drawImage(QRect(0, 0, kAvatarSize, kAvatarSize),
                      image.scaled(kAvatarSize, kAvatarSize, Qt::KeepAspectRatioByExpanding,
                                   Qt::SmoothTransformation));
    return result;
}
} // namespace

AccountMenuPanelController::AccountMenuPanelController(QObject* parent) : QObject(parent) {}

AccountMenuPanelController::~AccountMenuPanelController()
{
    delete m_panel.data();
}

void AccountMenuPanelController::build()
{
    m_panel = new QFrame(nullptr, Qt::Popup | Qt::FramelessWindowHint);
    m_panel->setObjectName(QStringLiteral("AccountMenuPanel"));
    m_panel->setFixedWidth(kPanelWidth);
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(12, 12, 12, 8);
    m_avatar = new QLabel(m_panel);
    m_avatar->setFixedSize(kAvatarSize, kAvatarSize);
    m_name = new QLabel(m_panel);
    m_name->setObjectName(QStringLiteral("name"));
    m_email = new QLabel(m_panel);
    m_email->setObjectName(QStringLiteral("email"));
    layout->addWidget(m_avatar);
    layout->addWidget(m_name);
    layout->addWidget(m_email);
    auto addRow = [this, layout](const char* key, const char* objectName, bool member) {
        auto* row = new QPushButton(localizedString(key), m_panel);
        row->setObjectName(QLatin1String(objectName));
        row->setFlat(true);
        connect(row, &QPushButton::clicked, this,
                [this, member] { rowClicked(member ? onMemberCenter : onMyAccount); });
        layout->addWidget(row);
    };
    addRow("My Account", "myAccountRow", false);
    addRow("Membership Center", "memberCenterRow", true);
}

void AccountMenuPanelController::rowClicked(const std::function<void()>& action)
{
    if (m_panel)
        m_panel->hide();
    if (action)
        action();
}

bool AccountMenuPanelController::isShown() const
{
    return m_panel && m_panel->isVisible();
}

void AccountMenuPanelController::setAvatarPlaceholder(const QString& displayName)
{
    QPixmap placeholder(kAvatarSize, kAvatarSize);
    placeholder.fill(Qt::transparent);
    QPainter painter(&placeholder);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(48, 133, 255));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(0, 0, kAvatarSize, kAvatarSize);
    painter.setPen(Qt::white);
    const QString initial = displayName.trimmed().left(1).toUpper();
    painter.drawText(QRect(0, 0, kAvatarSize, kAvatarSize), Qt::AlignCenter, initial);
    painter.end();
    m_avatar->setPixmap(placeholder);
}

void AccountMenuPanelController::loadAvatar(const QString& urlString, const QString& displayName)
{
    setAvatarPlaceholder(displayName);
    const QUrl url(urlString);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return;
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    const quint64 request = ++m_avatarRequest;
    QNetworkReply* reply = m_network->get(QNetworkRequest(url));
    connect(reply, &QNetworkReply::finished, this, [this, reply, request] {
        reply->deleteLater();
        // A later toggle asked for another avatar; this answer is stale.
        if (request != m_avatarRequest || reply->error() != QNetworkReply::NoError || !m_avatar)
            return;
        const QImage image = QImage::fromData(reply->read(kMaxAvatarBytes));
        if (!image.isNull())
            m_avatar->setPixmap(roundAvatar(image));
    });
}

void AccountMenuPanelController::toggleRelativeToWindow(QWidget* window, QWidget* sourceView,
                                                        const QString& displayName, const QString& email,
                                                        const QString& avatarURLString)
{
    if (isShown()) {
        m_panel->hide();
        return;
    }
    if (!m_panel)
        build();
    m_name->setText(displayName);
    m_email->setText(email);
    loadAvatar(avatarURLString, displayName);
    m_panel->adjustSize();
    QWidget* anchor = window ? window : sourceView;
    if (anchor) {
        const QRect frame = anchor->frameGeometry();
        m_panel->move(frame.right() - m_panel->width() - 8, frame.top() + 40);
    }
    m_panel->show();
}
