/*
 * Builds a fixed-size guide in its constructor: a title row with a close control, three step cards
 * side by side and an OK button. Nothing is rebuilt later, so texts and colours are those in force
 * at construction. The close control, the OK button and reject() all meet in closeWindow(), which
 * leaves ending the sheet to the base class.
 */
#include "WindowController/AIExpandPhotoTipWindowController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTView.h>

#include "CustomUI/Button/ImageButton.h"
#include "CustomUI/Button/VyTButtonCustom.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/Localization.h"

AIExpandPhotoTipWindowController::AIExpandPhotoTipWindowController()
{
    setObjectName(QStringLiteral("AIExpandPhotoTipWindowController"));
    setFixedSize(640, 360);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ColorRepair::backgroundColor4().color());
    setPalette(palette);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 24);
    auto* top = new QHBoxLayout;
    m_mainTitle = new QLabel(localizedString("User Guide"), this);
    m_mainTitle->setObjectName(QStringLiteral("mainTitle"));
    QFont titleFont = m_mainTitle->font();
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    m_mainTitle->setFont(titleFont);
    top->addWidget(m_mainTitle);
    // The stretch absorbs the spare width and pushes the close control to the right edge.
    top->addStretch();
    auto* close = new ImageButton(this);
    close->setObjectName(QStringLiteral("closeBtn"));
    close->setImageName(QStringLiteral("aiexpend_close"));
    close->setFixedSize(20, 20);
    connect(close, &QAbstractButton::clicked, this, [this] { closeButtonAction(); });
    top->addWidget(close);
    layout->addLayout(top);

    const QString texts[3] = {
        localizedString("Select an image with missing areas from the list below."),
        localizedString("Briefly describe the missing content in the Prompt section. (e.g., \"The missing part shows blue sky with white clouds\" )"),
        localizedString("Click \"AI Expand Image\" and wait a moment. The program will auto-fill the missing content for the image."),
    };
    auto* steps = new QHBoxLayout;
    steps->setSpacing(16);
    // Pass i = 0 makes step1View, step1Title and step1Text. The number is put in before the
    // lookup, so translations are found under "Step 1", "Step 2" and "Step 3", not under a "Step
    // %1" pattern.
    for (int i = 0; i < 3; ++i) {
        auto* view = new VyTView(this);
        view->setObjectName(QStringLiteral("step%1View").arg(i + 1));
        view->setCornerRadius(8);
        view->setBorderWidth(1);
        view->setBorderColor(ColorRepair::alerBorderColor());
        auto* column = new QVBoxLayout(view);
        column->setContentsMargins(16, 16, 16, 16);
        m_stepTitles[i] = new QLabel(localizedString(QStringLiteral("Step %1").arg(i + 1)), view);
        m_stepTitles[i]->setObjectName(QStringLiteral("step%1Title").arg(i + 1));
        QFont stepFont = m_stepTitles[i]->font();
        stepFont.setBold(true);
        m_stepTitles[i]->setFont(stepFont);
        m_stepTexts[i] = new QLabel(texts[i], view);
        m_stepTexts[i]->setObjectName(QStringLiteral("step%1Text").arg(i + 1));
        m_stepTexts[i]->setWordWrap(true);
        column->addWidget(m_stepTitles[i]);
        // The text takes the spare height but stays at the top, so texts of different lengths
        // start level across the cards.
        column->addWidget(m_stepTexts[i], 1, Qt::AlignTop);
        m_stepViews[i] = view;
        // Equal stretch shares the row evenly as far as minimum widths allow: 640 less two margins
        // of 24 and two gaps of 16 leaves 560, about 186 per card.
        steps->addWidget(view, 1);
    }
    layout->addLayout(steps, 1);

    m_okBtn = new VyTButton(this);
    m_okBtn->setObjectName(QStringLiteral("okBtn"));
    m_okBtn->setText(localizedString("OK"));
    VyTButtonCustom::setUIFillThemeColor(*m_okBtn);
    VyTButtonCustom::updateLayout2(*m_okBtn);
    m_okBtn->setFixedHeight(32);
    connect(m_okBtn, &QAbstractButton::clicked, this, [this] { okButtonAction(); });
    layout->addWidget(m_okBtn, 0, Qt::AlignHCenter);
}

void AIExpandPhotoTipWindowController::closeButtonAction()
{
    closeWindow();
}

void AIExpandPhotoTipWindowController::okButtonAction()
{
    closeWindow();
}

// Overridden so that a rejection ends the guide the same way as its buttons, not through the
// base's own handling.
void AIExpandPhotoTipWindowController::reject()
{
    closeWindow();
}

void AIExpandPhotoTipWindowController::closeWindow()
{
    // Response 1 whichever way the guide is closed; the base resets the sheet stack to the parent.
    rightButtonAction();
}
