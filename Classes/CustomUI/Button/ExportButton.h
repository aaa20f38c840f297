#pragma once
// The blue gradient panel of the repaired-files table's "Export" button.

#include "GradientPanelButton.h"

class ExportButton : public GradientPanelButton {
    Q_OBJECT
public:
    // From an interface file.
    explicit ExportButton(QWidget* parent);
    // In code: the gradient runs in another direction.
    ExportButton(const QRect& frame, QWidget* parent);
};
