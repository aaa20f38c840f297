#pragma once
// Keeps the rest of a click sequence from acting again after a click already acted. Qt delivers
// the second press of a double click as a double-click event to whatever is under the pointer
// then, which may be a page or sheet that the first press just opened. Armed after an action,
// the guard swallows the next double-click event and the release that follows it, anywhere in
// the application; the next ordinary press disarms it, since a double click always comes before
// any other press. Main thread.

#include <QObject>

class ClickSequenceGuard : public QObject {
    Q_OBJECT
public:
    explicit ClickSequenceGuard(QObject* parent = nullptr);
    ~ClickSequenceGuard() override;

    void arm();
    bool isArmed() const { return m_state != State::Idle; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class State { Idle, WaitingForDoubleClick, WaitingForRelease };
    void disarm();

    State m_state = State::Idle;
    bool m_installed = false;
};
