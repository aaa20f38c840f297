// The workspace's enhancing panel: its running look, the elapsed-time clock, the scan line over
// the preview and the failure look.
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "CustomUI/Button/VyTButtonCustom.h"
#include "CustomUI/View/ScanView.h"
#include "Dispatch.h"
#include "DispatchClock.h"
#include "Model/FileModel.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"
#include "ViewController/EnhancedFileViewController/CloudEnhancePreviewPlaceholderView.h"
#include "ViewController/EnhancedFileViewController/CloudVideoEnhancingView.h"
#include "ViewController/EnhancedFileViewController/EnhancementLoadingImageView.h"
#include <ZuDizudor/VyTButton.h>

namespace {

constexpr int kScanDurationMs = 2000;
constexpr int kScanLineHeight = 60;
// About 60 frames a second while the line moves.
constexpr std::chrono::milliseconds kScanFrame{16};

QLabel* panelLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

void EnhancedFileViewController::buildEnhancingPanel()
{
    m_enhancingView = new QWidget(m_rightBox);
    m_enhancingView->setObjectName(QStringLiteral("enhancingView"));
    auto* panel = new QVBoxLayout(m_enhancingView);
    panel->setContentsMargins(16, 24, 16, 24);
    panel->setSpacing(10);
    m_enhancingTitle = panelLabel(m_enhancingView, "enhancingTitle");
    QFont titleFont = m_enhancingTitle->font();
    titleFont.setPointSize(16);
    titleFont.setBold(true);
    m_enhancingTitle->setFont(titleFont);
    m_enhancingTitle->setAlignment(Qt::AlignCenter);
    m_animeView = new EnhancementLoadingImageView(m_enhancingView);
    m_animeView->setObjectName(QStringLiteral("animeView"));
    m_animeView->setFixedSize(64, 64);
    m_animeView->setImage(imageNamed(QStringLiteral("enhanceView.loading")));
    m_animeView->hide();
    m_enhanceProgress = panelLabel(m_enhancingView, "enhanceProgress");
    m_enhanceProgress->setAlignment(Qt::AlignCenter);
    m_enhanceErrorIcon = panelLabel(m_enhancingView, "enhanceErrorIcon");
    m_enhanceErrorIcon->setAlignment(Qt::AlignCenter);
    m_enhanceErrorIcon->setProperty("imageName", QStringLiteral("enhance_error"));
    m_enhanceErrorIcon->setPixmap(QPixmap::fromImage(imageNamed(QStringLiteral("enhance_error"))));
    m_enhanceErrorIcon->hide();
    m_enhancingTip = panelLabel(m_enhancingView, "enhancingTip");
    m_enhancingTip->setWordWrap(true);
    m_enhancingTip->setAlignment(Qt::AlignCenter);
    for (QWidget* w : std::initializer_list<QWidget*>{m_enhancingTitle, m_animeView, m_enhanceProgress, m_enhanceErrorIcon,
                                                      m_enhancingTip})
        panel->addWidget(w);
    panel->setAlignment(m_animeView, Qt::AlignHCenter);

    // Three rows of a name and its value: the file, the count, the time.
    auto* facts = new QGridLayout;
    facts->setHorizontalSpacing(8);
    m_enhancingLabel1 = panelLabel(m_enhancingView, "enhancingLabel1");
    m_enhancingInfo1 = panelLabel(m_enhancingView, "enhancingInfo1");
    m_enhancingLabel2 = panelLabel(m_enhancingView, "enhancingLabel2");
    m_enhancingInfo2 = panelLabel(m_enhancingView, "enhancingInfo2");
    m_enhancingLabel3 = panelLabel(m_enhancingView, "enhancingLabel3");
    m_enhancingInfo3 = panelLabel(m_enhancingView, "enhancingInfo3");
    const std::pair<QLabel*, QLabel*> rows[] = {{m_enhancingLabel1, m_enhancingInfo1},
                                                {m_enhancingLabel2, m_enhancingInfo2},
                                                {m_enhancingLabel3, m_enhancingInfo3}};
    int row = 0;
    for (const auto& [name, value] : rows) {
        value->setTextFormat(Qt::PlainText);
        value->setMinimumWidth(1);
        facts->addWidget(name, row, 0, Qt::AlignLeft);
        facts->addWidget(value, row, 1, Qt::AlignRight);
        ++row;
    }
    facts->setColumnStretch(1, 1);
    panel->addLayout(facts);

    m_enhanceRetryBtn = new VyTButton(m_enhancingView);
    m_enhanceRetryBtn->setObjectName(QStringLiteral("enhanceRetryBtn"));
    m_enhanceRetryBtn->hide();
    m_stopCancelBtn = new VyTButton(m_enhancingView);
    m_stopCancelBtn->setObjectName(QStringLiteral("stopCancelBtn"));
    // Shown while a cloud run works on the local engine: a manual network re-check.
    m_cloudRetryBtn = new VyTButton(m_enhancingView);
    m_cloudRetryBtn->setObjectName(QStringLiteral("cloudRetryBtn"));
    m_cloudRetryBtn->setText(localizedString("Retry"));
    VyTButtonCustom::setUIFillThemeColor(*m_cloudRetryBtn);
    m_cloudRetryBtn->hide();
    panel->addWidget(m_enhanceRetryBtn);
    panel->addWidget(m_cloudRetryBtn);
    panel->addWidget(m_stopCancelBtn);
    panel->addStretch(1);
    m_rightBox->addWidget(m_enhancingView);

    connect(m_enhanceRetryBtn, &QAbstractButton::clicked, this, &EnhancedFileViewController::retryBtnClick);
    connect(m_stopCancelBtn, &QAbstractButton::clicked, this, &EnhancedFileViewController::stopEnhance);
    connect(m_cloudRetryBtn, &QAbstractButton::clicked, this, &EnhancedFileViewController::checkCloudEnhanceNetworkManually);

    // The scan line floats over the preview, outside its stack of pages.
    m_scanView = new ScanView(m_previewBox);
    m_scanView->setObjectName(QStringLiteral("scanView"));
    m_scanView->hide();
    m_animation = new QVariantAnimation(this);
    m_animation->setObjectName(QStringLiteral("positionAnimation"));
    m_animation->setDuration(kScanDurationMs);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_scanView->move(0, value.toInt());
    });
}

void EnhancedFileViewController::configureEnhancingView()
{
    const bool colorizer = isColorizer();
    m_enhancingTitle->setText(localizedString(colorizer ? "Colorizing..." : "Enhancing..."));
    setTextColor(m_enhancingTitle, ColorRepair::themeColor());
    m_enhancingLabel1->setText(localizedString(colorizer ? "Colorizing:" : "Enhancing:"));
    m_enhanceProgress->setText(QStringLiteral("0%"));
    m_enhancingTip->setText(localizedString("This may take some time but it's always worth the wait."));
    setTextColor(m_enhancingTip, ColorRepair::themeColor());
    m_enhancingLabel2->setText(localizedString("Processed:"));
    m_enhancingLabel3->setText(localizedString("Time elapsed:"));
    const std::shared_ptr<FileModel> first = fileAt(0);
    const QString name = first ? QFileInfo(first->filePath()).fileName() : QString();
    m_enhancingInfo1->setText(name);
    m_enhancingInfo1->setToolTip(name);
    m_enhancingInfo2->setText(QStringLiteral("0/1"));
    m_enhancingInfo3->setText(QStringLiteral("00:00:00"));
    m_enhanceRetryBtn->hide();
    m_enhanceProgress->show();
    m_enhanceErrorIcon->hide();
    m_enhanceRetryBtn->setText(localizedString("Retry"));
    VyTButtonCustom::setUIFillThemeColor(*m_enhanceRetryBtn);
    VyTButtonCustom::setUIFillThemeColor(*m_cloudRetryBtn);
    m_stopCancelBtn->setText(localizedString("Stop"));
    VyTButtonCustom::setUIFillThemeColor(*m_stopCancelBtn);
    disconnect(m_stopCancelBtn, &QAbstractButton::clicked, this, nullptr);
    connect(m_stopCancelBtn, &QAbstractButton::clicked, this, &EnhancedFileViewController::stopEnhance);
    m_animeView->stopAnimating();
    if (m_cloudVideoEnhancingView) {
        // The card repeats the panel's rows; a failed card turns back to its running look here.
        m_cloudVideoEnhancingView->reset(localizedString("Cloud Enhancement in Progress..."), localizedString("Cloud AI processing..."),
                                         m_enhancingLabel1->text(), m_enhancingInfo1->text(), m_enhancingLabel2->text(),
                                         m_enhancingInfo2->text(), m_enhancingLabel3->text(), m_enhancingInfo3->text());
        setCloudCardButtonAction(&EnhancedFileViewController::stopEnhance);
    }
}

void EnhancedFileViewController::setCloudCardButtonAction(void (EnhancedFileViewController::*action)())
{
    QAbstractButton* button = m_cloudVideoEnhancingView->stopButton();
    disconnect(button, &QAbstractButton::clicked, this, nullptr);
    connect(button, &QAbstractButton::clicked, this, action);
}

QString EnhancedFileViewController::elapsedTimeText(qint64 seconds)
{
    const qint64 t = std::max<qint64>(0, seconds);
    return QStringLiteral("%1:%2:%3")
        .arg(t / 3600, 2, 10, QLatin1Char('0'))
        .arg(t % 3600 / 60, 2, 10, QLatin1Char('0'))
        .arg(t % 60, 2, 10, QLatin1Char('0'));
}

void EnhancedFileViewController::updateEnhancingTime()
{
    QPointer<EnhancedFileViewController> self = this;
    DispatchQueue::main().async([self] {
        if (!self)
            return;
        ++self->m_elapsedTime;
        self->m_enhancingInfo3->setText(elapsedTimeText(self->m_elapsedTime));
        if (self->m_cloudVideoEnhancingView)
            self->m_cloudVideoEnhancingView->updateElapsedTime(elapsedTimeText(self->m_elapsedTime));
    });
}

void EnhancedFileViewController::startScanAnimation()
{
    // While the cloud placeholder is the preview, its own bar is the only scan: the page's line
    // would sweep over it a second time.
    if (m_cloudEnhancePreviewPlaceholderView && m_previewBox->currentWidget() == m_cloudEnhancePreviewPlaceholderView) {
        if (m_scanTimer)
            m_scanTimer->cancel();
        m_scanTimer.reset();
        m_animation->stop();
        m_scanView->hide();
        m_cloudEnhancePreviewPlaceholderView->startScanAnimation();
        return;
    }
    if (m_cloudEnhancePreviewPlaceholderView)
        m_cloudEnhancePreviewPlaceholderView->stopScanAnimation();
    const int boxHeight = m_previewBox->height();
    m_scanView->setGeometry(0, -kScanLineHeight, m_previewBox->width(), kScanLineHeight);
    m_scanView->raise();
    m_scanView->show();
    // From just above the preview's top to just below its bottom, again and again.
    m_animation->stop();
    m_animation->setStartValue(-kScanLineHeight);
    m_animation->setEndValue(boxHeight);
    m_animation->setCurrentTime(0);
    // Time comes from the Dispatch clock, not from Qt's animation timer, so it can be driven.
    const DispatchTime started = DispatchClock::current().now();
    QPointer<EnhancedFileViewController> self = this;
    m_scanTimer = std::make_unique<DispatchTimer>(DispatchQueue::main(), kScanFrame, [self, started] {
        if (!self || !self->m_scanTimer)
            return;
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(DispatchClock::current().now() - started);
        self->m_animation->setCurrentTime(int(elapsed.count() % kScanDurationMs));
        if (self->m_scanView->width() != self->m_previewBox->width())
            self->m_scanView->resize(self->m_previewBox->width(), kScanLineHeight);
        self->m_animation->setEndValue(self->m_previewBox->height());
    });
    m_scanTimer->start();
}

void EnhancedFileViewController::stopScanAnimation()
{
    if (m_scanTimer)
        m_scanTimer->cancel();
    m_scanTimer.reset();
    m_animation->stop();
    // The window stays resizable throughout: nothing to give back.
    m_scanView->hide();
    if (m_cloudEnhancePreviewPlaceholderView)
        m_cloudEnhancePreviewPlaceholderView->stopScanAnimation();
}

void EnhancedFileViewController::showEnhancementFailure()
{
    m_enhancingTitle->setText(localizedString("Enhancement failed"));
    setTextColor(m_enhancingTitle, ColorRepair::warnErrColor());
    m_enhancingTip->setText(localizedString("Enhancement failed. Please try again."));
    setTextColor(m_enhancingTip, ColorRepair::warnErrColor());
    m_enhanceProgress->hide();
    m_enhanceErrorIcon->show();
    m_stopCancelBtn->setText(localizedString("Cancel"));
    disconnect(m_stopCancelBtn, &QAbstractButton::clicked, this, nullptr);
    connect(m_stopCancelBtn, &QAbstractButton::clicked, this, &EnhancedFileViewController::cancelBtnClick);
    VyTButtonCustom::setUIBorderThemeColor(*m_stopCancelBtn);
    m_enhanceRetryBtn->show();
    if (m_cloudVideoEnhancingView) {
        m_cloudVideoEnhancingView->showFailure(m_enhancingTitle->text(), m_enhancingTip->text());
        setCloudCardButtonAction(&EnhancedFileViewController::cancelBtnClick);
    }
}

void EnhancedFileViewController::cancelBtnClick()
{
    showConfigurationView();
}
