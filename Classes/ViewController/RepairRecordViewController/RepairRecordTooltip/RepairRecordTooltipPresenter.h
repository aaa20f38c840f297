#pragma once
// The one tooltip panel of the application, shared by every RepairRecordTooltipBinder: at most one
// tooltip is on screen, and it belongs to the binder that showed it last. The panel is a frameless
// tool window that takes no input and no activation, attached to the source view's window; it is
// never a child of a window, so closing a window does not delete it. Created on first use and kept
// until the application ends. Main thread.
#include <QFont>
#include <QPointer>
#include <QRect>
#include <QString>

class ChildWindow;
class QWidget;
class RepairRecordTooltipBinder;
class VyTView;

class RepairRecordTooltipPresenter
{
public:
    static RepairRecordTooltipPresenter& shared();

    static constexpr double horizontalInset = 12.0;
    static constexpr double verticalInset = 6.0;
    static constexpr double verticalSpacing = 10.0;
    static constexpr double maxTooltipWidth = 308.0;

    // Shows owner's text under source (above it near the bottom of the screen).
    void show(RepairRecordTooltipBinder* owner, QWidget* source);
    // With an owner: hides only when that binder's tooltip is the one shown.
    void hide(RepairRecordTooltipBinder* owner = nullptr);

    RepairRecordTooltipBinder* owner() const;
    bool isShown() const;
    QString shownText() const { return m_text; }
    QWidget* panel() const;
    QWidget* parentWindow() const;
    QRect labelGeometry() const { return m_labelGeometry; }
    QFont labelFont() const { return m_labelFont; }

private:
    RepairRecordTooltipPresenter();

    QPointer<RepairRecordTooltipBinder> m_owner;
    QFont m_labelFont;
    ChildWindow* m_window = nullptr;
    VyTView* m_contentView = nullptr;
    QWidget* m_label = nullptr;
    QString m_text;
    QRect m_labelGeometry;
};
