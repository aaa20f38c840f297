#include "ViewController/EnhancedFileViewController/CloudVideoEnhancingView.h"

#include <QLabel>
#include <QVBoxLayout>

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
    m_stopButton = new VyTButton(this);
    m_stopButton->setObjectName(QStringLiteral("stopButton"));
    m_stopButton->setText(localizedString("Stop"));
    layout->addWidget(m_titleLabel);
    layout->addStretch(1);
    layout->addWidget(m_stopButton);
}
