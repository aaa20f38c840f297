#pragma once
// The check box over thumbnails: a clear unchecked image.

#include "CheckBoxBtn.h"

class CheckClearBGBoxBtn : public CheckBoxBtn {
    Q_OBJECT
public:
    explicit CheckClearBGBoxBtn(QWidget* parent = nullptr);

protected:
    QString offImageName() const override;
};
