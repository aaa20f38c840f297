#pragma once
// One row of the account menu card: an icon and a one-line title on a rounded background that
// lights up while the pointer is over it. The icon and the title never take the pointer, so a
// click anywhere on the row is the row's. Main thread.

#include <QColor>
#include <QPushButton>

class ElidingLabel;
class QLabel;

class AccountMenuButton : public QPushButton {
    Q_OBJECT
public:
    // title is already localised; imageName names an image of the bundle.
    AccountMenuButton(const QString& title, const QString& imageName, QWidget* parent = nullptr);

    const QString& menuTitle() const { return m_menuTitle; }
    const QString& imageName() const { return m_imageName; }
    QLabel* iconView() const { return m_iconView; }
    ElidingLabel* menuTitleLabel() const { return m_menuTitleLabel; }
    bool isUsingDarkAppearance() const { return m_isUsingDarkAppearance; }
    bool isHovered() const { return m_isHovered; }
    // The fill drawn under the row: the hover colour while hovered, else transparent.
    QColor backgroundColor() const { return m_backgroundColor; }

    void updateAppearance(bool isDark);
    void updateHighlight();
    // Entering and leaving set this; the panel clears it when it closes.
    void setHovered(bool hovered);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutContent();

    QString m_menuTitle;
    QString m_imageName;
    QLabel* m_iconView = nullptr;
    ElidingLabel* m_menuTitleLabel = nullptr;
    bool m_isUsingDarkAppearance = false;
    bool m_isHovered = false;
    QColor m_backgroundColor = Qt::transparent;
};
