#pragma once
// Image check box: state 0 off, 1 on, any other value mixed. The image follows every setState()
// and every change of the enabled flag (disabled shows "checkbox_disable" whatever the state; a
// setState() while disabled shows the state's image). A click toggles between 0 and 1 (a mixed
// box becomes 1) before clicked() is emitted. Images are resolved while painting, so they follow
// the appearance. Main thread.

#include <QAbstractButton>
#include <QString>

class CheckBoxBtn : public QAbstractButton {
    Q_OBJECT
public:
    explicit CheckBoxBtn(QWidget* parent = nullptr);
    // The history list's check box: image only, no title, off.
    static CheckBoxBtn* repairRecordCheckBox(QWidget* parent = nullptr);

    int state() const { return m_state; }
    void setState(int state);

    void setCheckBoxStateImage();
    void updateStateImage();
    // The image shown now.
    QString stateImageName() const { return m_imageName; }

    QSize sizeHint() const override;

signals:
    // The state changed (1 on, 0 off, -1 mixed), by a click or by setState().
    void stateChanged(int state);

protected:
    // The image of the unchecked state; the variants differ only in it.
    virtual QString offImageName() const;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void nextCheckState() override;

private:
    void showImage(const QString& name);

    int m_state = 0;
    QString m_imageName;
};
