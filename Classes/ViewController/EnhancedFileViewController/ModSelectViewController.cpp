/*
 * Creates a card with its picture, name and check mark on the first view() call, and redraws it
 * from stored values in flushView1(). The setters for the name, the pictures and the block only
 * store their value; a new name or picture shows at the next flushView1() or setIsSelect(). Values
 * set before the card exists are kept and picked up when viewDidLoad() flushes for the first time.
 */
#include "ViewController/EnhancedFileViewController/ModSelectViewController.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "CustomUI/View/LayerImageView.h"
#include "Utilities/ImageNamed.h"

namespace {

// The picture of a named image; the name is kept beside it so the shown image can be told.
void showNamedImage(LayerImageView* view, const QString& name)
{
    if (!view)
        return;
    view->setImage(imageNamed(name));
    view->setProperty("imageName", name);
}

} // namespace

ModSelectViewController::ModSelectViewController(QObject* parent)
    : QObject(parent)
{
}

ModSelectViewController::~ModSelectViewController()
{
    // A card never placed anywhere belongs to nobody else.
    if (m_mainView && !m_mainView->parent())
        delete m_mainView.data();
}

VySelectView* ModSelectViewController::view()
{
    if (!m_mainView) {
        // The card's layout: the picture above the name, the check mark in the top right corner.
        auto* card = new VySelectView;
        card->setObjectName(QStringLiteral("mainView"));
        card->resize(120, 110);
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(8, 8, 8, 8);
        auto* top = new QHBoxLayout;
        top->addStretch(1);
        auto* check = new LayerImageView(card);
        check->setObjectName(QStringLiteral("selectimageView"));
        check->setFixedSize(16, 16);
        top->addWidget(check);
        column->addLayout(top);
        auto* picture = new LayerImageView(card);
        picture->setObjectName(QStringLiteral("imageView"));
        picture->setMinimumSize(48, 48);
        column->addWidget(picture, 1);
        auto* name = new QLabel(card);
        name->setObjectName(QStringLiteral("nameLabelView"));
        name->setAlignment(Qt::AlignCenter);
        name->setTextFormat(Qt::PlainText);
        column->addWidget(name);
        m_mainView = card;
        m_imageView = picture;
        m_nameLabelView = name;
        m_selectimageView = check;
        // Runs after the four members are set, because viewDidLoad() uses the card and the name
        // label without a null check.
        viewDidLoad();
    }
    return m_mainView;
}

void ModSelectViewController::viewDidLoad()
{
    m_mainView->setBackgroundColor(QColor::fromRgbF(244 / 255.0, 249 / 255.0, 1.0, 1.0));
    m_mainView->setBorderColor(QColor::fromRgbF(145 / 255.0, 177 / 255.0, 1.0, 1.0));
    m_mainView->setCornerRadius(6);
    QFont font = m_nameLabelView->font();
    font.setPointSizeF(14);
    m_nameLabelView->setFont(font);
    flushView1();
    m_mainView->setKeepSelected(false);
}

void ModSelectViewController::setIsSelect(bool select)
{
    m_isSelect = select;
    flushView1();
}

void ModSelectViewController::flushView1()
{
    if (!m_mainView)
        return;
    if (m_isSelect) {
        showNamedImage(m_selectimageView, QStringLiteral("modRightSelectImage"));
        m_mainView->setBorderWidth(1.5);
        if (!m_imageHoverName.isEmpty())
            showNamedImage(m_imageView, m_imageHoverName);
    } else {
        showNamedImage(m_selectimageView, QStringLiteral("modRightImage"));
        m_mainView->setBorderWidth(0);
        if (!m_imageName.isEmpty())
            showNamedImage(m_imageView, m_imageName);
    }
    if (!m_labName.isEmpty() && m_nameLabelView)
        m_nameLabelView->setText(m_labName);
    // The card's own value is not used: the block reports the controller's state.
    QPointer<ModSelectViewController> self = this;
    // Installed again on each flush, but the lambda reads m_viewDidSelected only when the card
    // calls it, so a block set later works without another flush. The guarded pointer is needed
    // because a card that has a parent is left alive by the destructor and can outlive this
    // controller.
    m_mainView->setViewDidSelected([self](VySelectView* card, bool) {
        if (self && self->m_viewDidSelected) {
            // A copy is called, so the block may replace viewDidSelected or delete the controller
            // while it runs.
            const SelectBlock block = self->m_viewDidSelected;
            block(card, self->m_isSelect);
        }
    });
    m_mainView->update();
}
