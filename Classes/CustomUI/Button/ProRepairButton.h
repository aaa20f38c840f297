#pragma once
// The gold gradient panel of the repaired-files table's "Advanced Repair" button.

#include "GradientPanelButton.h"

class ProRepairButton : public GradientPanelButton {
    Q_OBJECT
public:
    // From an interface file.
    explicit ProRepairButton(QWidget* parent);
    // In code: the gradient runs in another direction.
    ProRepairButton(const QRect& frame, QWidget* parent);
};
