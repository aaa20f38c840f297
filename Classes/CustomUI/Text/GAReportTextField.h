#pragma once
// A text field that reports each click into it ("RepairFormatUpload" / "FormatInput_Start"), then
// handles the click as any text field does. Main thread.
#include <QLineEdit>

class GAReportTextField : public QLineEdit
{
public:
    explicit GAReportTextField(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
