#pragma once
// One line of the history's filter menu: the localized title, a check mark on the selected type,
// a highlight while the pointer is over an enabled line. A press on an enabled line calls onClick
// with the line's type and is not passed on. Main thread.
#include <ZuDizudor/VyTView.h>

#include <functional>

#include "ViewController/RepairRecordViewController/RepairRecordFilterType.h"

class ElidingLabel;
class QLabel;

class RepairRecordFilterMenuItemView : public VyTView
{
    Q_OBJECT

public:
    RepairRecordFilterMenuItemView(RepairRecordFilterType type, QWidget* parent = nullptr);

    RepairRecordFilterType type() const { return m_type; }
    std::function<void(RepairRecordFilterType)> onClick;

    bool isSelected() const { return m_isSelected; }
    void setIsSelected(bool value);
    bool isItemEnabled() const { return m_isItemEnabled; }
    void setIsItemEnabled(bool value);
    bool isHovering() const { return m_isHovering; }

    ElidingLabel* titleLabel() const { return m_titleLabel; }
    QLabel* selectedIcon() const { return m_selectedIcon; }

    void mouseEntered();
    void mouseExited();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateAppearance();

    RepairRecordFilterType m_type;
    bool m_isSelected = false;
    bool m_isItemEnabled = true;
    bool m_isHovering = false;
    ElidingLabel* m_titleLabel = nullptr;
    QLabel* m_selectedIcon = nullptr;
};
