/*
 * Lays out one history record and sends its clicks back through callbacks. The children are built
 * once, and configure() then refills them for each record and stores the row that the callbacks
 * report. Hover changes fonts and with them text widths, so applyHoverState() ends in
 * layoutContent(), which also runs on a resize. The hover state comes from the enclosing row view,
 * read both in configure() and when the cell gets a new parent.
 */
#include "ViewController/RepairRecordViewController/RepairRecordCellView.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPixmap>

#include <ZuDizudor/VyTButton.h>

#include "CustomUI/Button/CheckBoxBtn.h"
#include "CustomUI/Button/VyTButtonCustom.h"
#include "CustomUI/Text/ElidingLabel.h"
#include "Model/RepairedFileModel.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"
#include "ViewController/RepairRecordViewController/RepairRecordFont.h"
#include "ViewController/RepairRecordViewController/RepairRecordTableRowView.h"
#include "ViewController/RepairRecordViewController/RepairRecordTooltip/RepairRecordTooltipBinder.h"
#include "ViewController/RepairRecordViewController/RepairedFileModelRepairRecord.h"

namespace {

// Clears the text so that only the picture shows; the hover picture fills the two middle slots of
// the four button states.
void setImageButton(VyTButton* button, const QString& name)
{
    const QImage normal = imageNamed(name);
    const QImage hover = imageNamed(name + QStringLiteral("_hover"));
    button->setText(QString());
    button->setButtonStateImages({normal, hover, hover, normal});
}

void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

RepairRecordCellView::RepairRecordCellView(QWidget* parent) : QWidget(parent)
{
    buildUI();
}

RepairRecordCellView::~RepairRecordCellView() = default;

void RepairRecordCellView::buildUI()
{
    m_checkBox = CheckBoxBtn::repairRecordCheckBox(this);
    connect(m_checkBox, &CheckBoxBtn::clicked, this, &RepairRecordCellView::checkChanged);
    m_iconView = new QLabel(this);
    // Stretches the thumbnail to the 42 by 42 square set in layoutContent(), whatever its own
    // size.
    m_iconView->setScaledContents(true);
    m_nameLabel = new ElidingLabel(this);
    m_typeLabel = new QLabel(this);
    m_sizeLabel = new QLabel(this);
    m_previewButton = new VyTButton(this);
    m_previewButton->setObjectName(QStringLiteral("previewButton"));
    setImageButton(m_previewButton, QStringLiteral("repairRecord_preview"));
    connect(m_previewButton, &VyTButton::clicked, this, &RepairRecordCellView::previewClicked);
    m_deleteButton = new VyTButton(this);
    m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
    setImageButton(m_deleteButton, QStringLiteral("repairRecord_delete"));
    // Reads m_row at the time of the click, so a reused cell reports the row it was last
    // configured for, not the one it had when the button was connected.
    connect(m_deleteButton, &VyTButton::clicked, this, [this] {
        if (deleteAction)
            deleteAction(m_row);
    });
    m_saveButton = new VyTButton(this);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    VyTButtonCustom::setUIBorderThemeColor(*m_saveButton);
    m_saveButton->setCornerRadius(4);
    m_saveButton->setText(localizedString("Save"));
    // layoutContent() reads this width back when it places the button, so it is set before the
    // first layout.
    m_saveButton->setFixedWidth(60);
    VyTButtonCustom::updateLayout3(*m_saveButton);
    connect(m_saveButton, &VyTButton::clicked, this, [this] {
        if (saveAction)
            saveAction(m_row);
    });
    // Starts with an empty text; configure() supplies the record's name.
    m_nameTooltip = std::make_unique<RepairRecordTooltipBinder>(m_nameLabel, QString());
    m_deleteButtonTooltip = std::make_unique<RepairRecordTooltipBinder>(m_deleteButton, localizedString("Remove"));
    // Comes last because it styles the labels, hides the preview button and places every child, so
    // all of them must exist by now.
    applyHoverState(false);
}

void RepairRecordCellView::configure(const std::shared_ptr<RepairedFileModel>& model, int row)
{
    using Record = RepairedFileModelRepairRecord;
    m_row = row;
    // A null model, or a state value other than 1, leaves the box unchecked.
    m_checkBox->setState(model && model->stateValue() == 1 ? 1 : 0);
    QImage icon = Record::repairRecordThumbnail(model);
    // A record without a thumbnail gets the folder picture, so a reused cell never keeps the
    // previous record's image.
    if (icon.isNull())
        icon = Record::folderImage();
    m_iconView->setPixmap(QPixmap::fromImage(icon));
    const QString name = Record::repairRecordName(model);
    m_nameLabel->setText(name);
    m_nameTooltip->updateText(name);
    m_typeLabel->setText(localizedString(Record::repairRecordTypeText(model)));
    m_sizeLabel->setText(Record::repairRecordSizeText(model));
    auto* rowView = qobject_cast<RepairRecordTableRowView*>(parentWidget());
    // Drops the hover left from the previous record and takes that of the present row; a parent
    // that is no row view counts as not hovered. The call also lays the cell out again for the new
    // name's width, so it has to follow setText().
    applyHoverState(rowView && rowView->isPointerInside());
}

void RepairRecordCellView::applyHoverState(bool hovered)
{
    m_hovered = hovered;
    const QColor color = hovered ? ColorRepair::fontColor1().color() : ColorRepair::fontColor2().color();
    const QFont font = repairRecordFont(14, hovered ? QFont::DemiBold : QFont::Normal);
    // The cast gives the list one element type, since ElidingLabel and QLabel pointers cannot be
    // deduced together.
    for (QLabel* label : {static_cast<QLabel*>(m_nameLabel), m_typeLabel, m_sizeLabel}) {
        setTextColor(label, color);
        label->setFont(font);
    }
    m_previewButton->setVisible(hovered);
    layoutContent();
}

void RepairRecordCellView::checkChanged()
{
    if (selectionChanged)
        selectionChanged(m_row, m_checkBox->state() == 1);
}

void RepairRecordCellView::previewClicked()
{
    if (previewAction)
        previewAction(m_row);
    // Stays hidden even if the pointer is still over the row, until applyHoverState(true) runs
    // again.
    m_previewButton->hide();
}

bool RepairRecordCellView::event(QEvent* event)
{
    // Moved into a row: take that row's hover at once.
    if (event->type() == QEvent::ParentChange) {
        // Qt sends ParentChange after the move, so parentWidget() is already the new row.
        if (auto* rowView = qobject_cast<RepairRecordTableRowView*>(parentWidget()))
            applyHoverState(rowView->isPointerInside());
    }
    return QWidget::event(event);
}

void RepairRecordCellView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutContent();
}

// Places the children at fixed columns, each centred vertically. Only the preview button's column
// varies, as it follows the end of the name.
void RepairRecordCellView::layoutContent()
{
    const int h = height();
    const auto centred = [h](int size) { return (h - size) / 2; };
    m_checkBox->setGeometry(0, centred(20), 20, 20);
    m_iconView->setGeometry(32, centred(42), 42, 42);
    // The name takes its text width plus 1, up to 282. A 100-point text gives 101 and puts the
    // preview button at 82 + 101 + 8 = 191; at the limit the button spans 372 to 396, still clear
    // of the type column at 420.
    const int nameWidth = qMin(QFontMetrics(m_nameLabel->font()).horizontalAdvance(m_nameLabel->text()) + 1,
                               maxNameWidth);
    // One height serves all three labels because applyHoverState() gives them the same font.
    const int labelHeight = QFontMetrics(m_nameLabel->font()).height();
    m_nameLabel->setGeometry(82, centred(labelHeight), nameWidth, labelHeight);
    m_previewButton->setGeometry(82 + nameWidth + 8, centred(24), 24, 24);
    m_typeLabel->setGeometry(420, centred(labelHeight), 114, labelHeight);
    m_sizeLabel->setGeometry(546, centred(labelHeight), 114, labelHeight);
    m_deleteButton->setGeometry(546 + 114 + 16, centred(24), 24, 24);
    // QRect::right() is the last column inside the rectangle, hence the + 1: delete starts at 676
    // and ends at 699, so save starts at 712.
    m_saveButton->setGeometry(m_deleteButton->geometry().right() + 1 + 12, centred(24), m_saveButton->width(), 24);
}
