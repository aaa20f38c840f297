#pragma once
// The check box of collection items: a grey unchecked image.

#include "CheckBoxBtn.h"

class CollectionCheckBoxBtn : public CheckBoxBtn {
    Q_OBJECT
public:
    explicit CollectionCheckBoxBtn(QWidget* parent = nullptr);

protected:
    QString offImageName() const override;
};
