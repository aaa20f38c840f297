#pragma once
// The path box of the auto-save bar; a click runs its base's mouseDown block.

#include <CustomUI/View/TrackingAreaView.h>

class ExportPathComboBoxView : public TrackingAreaView {
    Q_OBJECT
public:
    using TrackingAreaView::TrackingAreaView;
};
