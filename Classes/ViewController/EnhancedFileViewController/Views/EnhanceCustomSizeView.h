#pragma once
// The container of the custom-size area: a plain selectable view.

#include <ZuDizudor/VySelectView.h>

class EnhanceCustomSizeView : public VySelectView {
    Q_OBJECT
public:
    using VySelectView::VySelectView;
};
