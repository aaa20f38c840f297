#pragma once
// Shows a text in the shared tooltip panel when the pointer rests on one view for 0.35 s, and
// hides it when the pointer leaves. The binder watches its view: when the view is hidden, moves
// to another window or is destroyed, a pending show is cancelled and the binder's own tooltip is
// hidden, so a tooltip never stays over a view that has gone. Owned by whoever attaches it (a
// history cell); holds its view weakly. Releasing the binder cancels and hides likewise. Main
// thread.
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class DispatchWorkItem;
class QWidget;

class RepairRecordTooltipBinder : public QObject
{
    Q_OBJECT

public:
    static constexpr int showDelayMs = 350;

    RepairRecordTooltipBinder(QWidget* view, const QString& text, QObject* parent = nullptr);
    ~RepairRecordTooltipBinder() override;

    QWidget* sourceView() const { return m_sourceView; }
    QString text() const { return m_text; }
    // A tooltip already on screen keeps the old text until it is shown again.
    void updateText(const QString& text) { m_text = text; }
    bool hasPendingShow() const { return m_showWorkItem != nullptr; }

    void mouseEntered();
    void mouseExited();
    // Cancels a pending show, stops watching the view and hides the panel if this binder owns it.
    void invalidate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void cancelPendingShow();
    void stopShowing();

    QPointer<QWidget> m_sourceView;
    QString m_text;
    std::shared_ptr<DispatchWorkItem> m_showWorkItem;
};
