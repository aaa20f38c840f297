#pragma once
// The image-expansion page's first-visit guide: three steps and an OK button, as a sheet. Both the
// close control and OK end the sheet with response 1, on the spot (they are main-thread actions).
// Main thread.
#include "WindowController/SheetWindowController.h"

class QLabel;
class VyTButton;
class VyTView;

class AIExpandPhotoTipWindowController : public SheetWindowController
{
    Q_OBJECT
public:
    AIExpandPhotoTipWindowController();

    void closeButtonAction();
    void okButtonAction();
    void closeWindow();
    void reject() override;

    VyTView* step1View() const { return m_stepViews[0]; }
    VyTView* step2View() const { return m_stepViews[1]; }
    VyTView* step3View() const { return m_stepViews[2]; }
    QLabel* step1Title() const { return m_stepTitles[0]; }
    QLabel* step2Title() const { return m_stepTitles[1]; }
    QLabel* step3Title() const { return m_stepTitles[2]; }
    QLabel* step1Text() const { return m_stepTexts[0]; }
    QLabel* step2Text() const { return m_stepTexts[1]; }
    QLabel* step3Text() const { return m_stepTexts[2]; }
    QLabel* mainTitle() const { return m_mainTitle; }
    VyTButton* okBtn() const { return m_okBtn; }

private:
    VyTView* m_stepViews[3] = {};
    QLabel* m_stepTitles[3] = {};
    QLabel* m_stepTexts[3] = {};
    QLabel* m_mainTitle = nullptr;
    VyTButton* m_okBtn = nullptr;
};
