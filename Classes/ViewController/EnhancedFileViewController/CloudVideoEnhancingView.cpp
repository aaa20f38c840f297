#include "ViewController/EnhancedFileViewController/CloudVideoEnhancingView.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "Utilities/Localization.h"
#include <ZuDizudor/VyTButton.h>

CloudVideoEnhancingView::CloudVideoEnhancingView(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("cloudVideoEnhancingView"));
    setGeometry(frame);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 20, 12, 20);
    m_titleLabel = new QLabel(localizedString("Cloud Enhancement in Progress..."), this);
    m_titleLabel->setWordWrap(true);
    m_progressLabel = new QLabel(QStringLiteral("0%"), this);
    m_progressLabel->setObjectName(QStringLiteral("progressLabel"));
    m_processedValueLabel = new QLabel(this);
    m_processedValueLabel->setObjectName(QStringLiteral("processedValueLabel"));
    m_stopButton = new VyTButton(this);
    m_stopButton->setObjectName(QStringLiteral("stopButton"));
    m_stopButton->setText(localizedString("Stop"));
    layout->addWidget(m_titleLabel);
    layout->addWidget(m_progressLabel);
    layout->addWidget(m_processedValueLabel);
    layout->addStretch(1);
    layout->addWidget(m_stopButton);
}

void CloudVideoEnhancingView::updateProgress(qint64 percent)
{
    m_progressLabel->setText(QString::number(std::clamp<qint64>(percent, 0, 100)) + QLatin1Char('%'));
}

void CloudVideoEnhancingView::updateProcessedValue(const QString& value)
{
    m_processedValueLabel->setText(value);
}
