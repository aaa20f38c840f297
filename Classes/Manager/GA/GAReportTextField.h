#pragma once
// A line edit that reports every press into it as the "FormatInput_Start" event, then handles the
// press as usual. Main thread.
#include <QLineEdit>

class GAReportTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit GAReportTextField(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
