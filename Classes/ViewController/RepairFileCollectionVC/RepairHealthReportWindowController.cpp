#include "ViewController/RepairFileCollectionVC/RepairHealthReportWindowController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Interface/RepairReportIssueType.h"
#include "Model/FileViewModel.h"
#include "Utilities/Localization.h"

namespace {
QStringList knownIssueCodes(const QStringList& codes)
{
    QStringList out;
    for (const QString& code : codes) {
        if (RepairReportIssue::fromRawValue(code))
            out << code;
    }
    return out;
}

QLabel* pictureLabel(const QImage& image, const QString& name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFixedSize(120, 90);
    label->setAlignment(Qt::AlignCenter);
    if (!image.isNull())
        label->setPixmap(QPixmap::fromImage(image.scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    return label;
}
} // namespace

RepairHealthReportWindowController::RepairHealthReportWindowController(
    RepairFileType fileType, quint64 damagePercent, quint64 completePercent, bool repairSucceeded,
    const QStringList& issueCodeValues, const QImage& beforePreviewImage, const QImage& afterPreviewImage,
    const QString& fileExtension, bool shouldUseFeedbackExpert, const std::shared_ptr<FileViewModel>& previewFile)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
    , m_fileType(fileType)
    , m_damagePercent(damagePercent)
    , m_completePercent(completePercent)
    , m_repairSucceeded(repairSucceeded)
    , m_issueCodeValues(knownIssueCodes(issueCodeValues))
    , m_beforePreviewImage(beforePreviewImage)
    , m_afterPreviewImage(afterPreviewImage)
    , m_fileExtension(fileExtension)
    , m_shouldUseFeedbackExpert(shouldUseFeedbackExpert)
    , m_previewFile(previewFile)
{
    setObjectName(QStringLiteral("RepairHealthReportWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    m_damageLabel = new QLabel(QStringLiteral("%1 %2%").arg(localizedString("Damage")).arg(m_damagePercent), this);
    m_damageLabel->setObjectName(QStringLiteral("damageLabel"));
    m_completeLabel = new QLabel(QStringLiteral("%1 %2%").arg(localizedString("Complete")).arg(m_completePercent), this);
    m_completeLabel->setObjectName(QStringLiteral("completeLabel"));
    layout->addWidget(m_damageLabel);
    layout->addWidget(m_completeLabel);
    auto* pictures = new QHBoxLayout;
    pictures->addWidget(pictureLabel(m_beforePreviewImage, QStringLiteral("beforePreview"), this));
    pictures->addWidget(pictureLabel(m_afterPreviewImage, QStringLiteral("afterPreview"), this));
    layout->addLayout(pictures);
    auto* buttons = new QHBoxLayout;
    const auto button = [this, buttons](const char* title, const char* name, std::function<void()> RepairHealthReportWindowController::*block) {
        auto* b = new QPushButton(localizedString(title), this);
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, this, [this, block] {
            if (const auto run = this->*block)
                run();
        });
        buttons->addWidget(b);
        return b;
    };
    m_saveButton = button("Save", "saveButton", &RepairHealthReportWindowController::m_onSave);
    m_advancedRepairButton = button("Advanced Repair", "advancedRepairButton", &RepairHealthReportWindowController::m_onAdvancedRepair);
    m_feedbackExpertButton = button("Technical Support", "feedbackExpertButton", &RepairHealthReportWindowController::m_onFeedbackExpert);
    layout->addLayout(buttons);
}

RepairHealthReportWindowController::~RepairHealthReportWindowController()
{
    disconnect(m_anchorGone);
}

void RepairHealthReportWindowController::showRelativeTo(QWidget* anchor)
{
    if (!anchor)
        return;
    disconnect(m_anchorGone);
    m_anchor = anchor;
    m_anchorGone = connect(anchor, &QObject::destroyed, this, &RepairHealthReportWindowController::closeReport);
    adjustSize();
    move(anchor->mapToGlobal(QPoint(0, anchor->height())));
    show();
    raise();
}

bool RepairHealthReportWindowController::isShownRelativeTo(const QWidget* anchor) const
{
    return anchor && isVisible() && m_anchor == anchor;
}

void RepairHealthReportWindowController::closeReport()
{
    disconnect(m_anchorGone);
    m_anchor.clear();
    close();
}
