/*
 * Builds a fixed-size card and switches it between a plain and a highlighted look. The constructor
 * creates the child labels once, then updateStatus() derives the picture, background and title
 * weight from m_isHighlighted alone. After that the pointer handlers only flip the flag and run
 * updateStatus() again, so the three stay in step.
 */
#include "ViewController/RepairRecordViewController/RepairEntryCardView.h"

#include <QLabel>
#include <QPixmap>
#include <QPointer>

#include <ZuDizudor/VyTColor.h>

#include "Utilities/ColorRepair.h"
#include "Utilities/ImageNamed.h"
#include "ViewController/RepairRecordViewController/RepairRecordFont.h"

RepairEntryCardView::RepairEntryCardView(RepairFileType type, const QString& title, const QString& imageName,
                                         bool isHighlighted, QWidget* parent)
    : TrackingAreaView(parent), m_repairType(type), m_imageName(imageName), m_isHighlighted(isHighlighted)
{
    setGeometry(0, 0, cardWidth, cardHeight);
    // Has to come before updateStatus(), which writes to both labels without a null check.
    buildUI(title);
    updateStatus();
}

QString RepairEntryCardView::shownImageName() const
{
    return m_isHighlighted ? m_imageName + QStringLiteral("_hover") : m_imageName;
}

void RepairEntryCardView::buildUI(const QString& title)
{
    setCornerRadius(16);
    setBorderWidth(1);
    setBorderColor(ColorRepair::repairEntryCardBorderColor());
    // The handlers hold a guarded pointer, so one that runs after the card is destroyed finds null
    // and does nothing.
    QPointer<RepairEntryCardView> self(this);
    setMouseDown([self] {
        if (self && self->selectedAction)
            self->selectedAction(self->m_repairType);
    });
    setMouseEntered([self] {
        if (!self)
            return;
        self->m_isHighlighted = true;
        self->updateStatus();
    });
    setMouseExited([self] {
        if (!self)
            return;
        self->m_isHighlighted = false;
        self->updateStatus();
    });
    m_iconView = new QLabel(this);
    // The labels let mouse events through, so a press on the picture or title still counts as one
    // on the card.
    m_iconView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_iconView->setAlignment(Qt::AlignCenter);
    m_iconView->setGeometry((cardWidth - 162) / 2, 32, 162, 118);
    m_titleLabel = new QLabel(title, this);
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    QPalette palette = m_titleLabel->palette();
    palette.setColor(QPalette::WindowText, ColorRepair::fontColor1().color());
    m_titleLabel->setPalette(palette);
    // The title's top is 32 + 118 + 24 = 174, which leaves 28 of the card's 222 points below its
    // 20-point line.
    m_titleLabel->setGeometry(18, 32 + 118 + 24, cardWidth - 36, 20);
}

void RepairEntryCardView::updateStatus()
{
    setBackgroundColor(m_isHighlighted ? ColorRepair::repairEntryCardColor() : VyTColor());
    const QImage image = imageNamed(shownImageName());
    m_iconView->setPixmap(QPixmap::fromImage(image).scaled(162, 118, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_titleLabel->setFont(repairRecordFont(14, m_isHighlighted ? QFont::DemiBold : QFont::Normal));
    update();
}
