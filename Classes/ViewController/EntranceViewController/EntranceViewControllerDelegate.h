#pragma once
// What the sub-home page tells its owner. Every message is optional: the defaults do nothing.

class EntranceViewControllerDelegate {
public:
    virtual ~EntranceViewControllerDelegate() = default;
    // An AI feature page is now in the content box (true).
    virtual void isShowDataView(bool show) { (void)show; }
};
