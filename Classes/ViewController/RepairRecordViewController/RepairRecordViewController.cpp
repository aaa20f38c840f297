#include "ViewController/RepairRecordViewController/RepairRecordViewController.h"

#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "Model/RepairedFileModel.h"
#include "Utilities/Localization.h"

RepairRecordViewController::RepairRecordViewController(QWidget* parent)
    : QWidget(parent)
{
}

RepairRecordViewController::~RepairRecordViewController() = default;

QWidget* RepairRecordViewController::view()
{
    if (!m_viewLoaded) {
        m_viewLoaded = true;
        viewDidLoad();
    }
    return this;
}

void RepairRecordViewController::viewDidLoad()
{
    setObjectName(QStringLiteral("RepairRecordViewController"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 56, 32, 24);
    layout->setSpacing(12);
    auto* title = new QLabel(localizedString("Repair History"), this);
    QFont font = title->font();
    font.setPointSizeF(18);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    m_emptyLabel = new QLabel(localizedString("No repaired files yet."), this);
    layout->addWidget(m_emptyLabel);
    m_fileList = new QListWidget(this);
    m_fileList->setObjectName(QStringLiteral("fileList"));
    m_fileList->setFrameShape(QFrame::NoFrame);
    m_fileList->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(m_fileList, 1);
    m_goToRepairButton = new QPushButton(localizedString("Go to Repair"), this);
    m_goToRepairButton->setObjectName(QStringLiteral("goToRepairButton"));
    connect(m_goToRepairButton, &QPushButton::clicked, this, &RepairRecordViewController::goToRepairAction);
    layout->addWidget(m_goToRepairButton, 0, Qt::AlignLeft);
    reloadData();
}

void RepairRecordViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    view();
    reloadData();
}

void RepairRecordViewController::reloadData()
{
    if (!m_fileList)
        return;
    m_fileList->clear();
    for (const auto& item : m_allItems) {
        if (!item || (m_repairCollectionEntry && item->fileType() != m_fixedRepairFileType))
            continue;
        const QString source = item->sourcePath().isEmpty() ? item->filePath() : item->sourcePath();
        m_fileList->addItem(QFileInfo(source).fileName());
    }
    m_emptyLabel->setVisible(m_fileList->count() == 0);
}

QStringList RepairRecordViewController::listedNames() const
{
    QStringList names;
    if (!m_fileList)
        return names;
    for (int i = 0; i < m_fileList->count(); ++i)
        names << m_fileList->item(i)->text();
    return names;
}

void RepairRecordViewController::repairEntryPanelChose(RepairFileType kind)
{
    // The least form has no panel of its own to hide.
    if (m_repairFunctionBlock)
        m_repairFunctionBlock(kind);
}

void RepairRecordViewController::goToRepairAction()
{
    if (m_repairFunctionBlock)
        m_repairFunctionBlock(goToRepairFileType);
}
