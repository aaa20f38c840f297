/*
 * Builds the enhancing panel's widgets once, in the constructor, and from then on only rewrites
 * their texts, colours and visibility. The three build steps share the vertical layout created
 * first and append to it, so their call order is the order on screen. showRunningLook() resets the
 * panel for a start or retry. showFailureLook() then changes just what differs, so the file name,
 * count and time rows keep the values they had when the run failed.
 */
#include "ViewController/EnhancedFileViewController/Views/EnhancingPanelView.h"

#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "CustomUI/Button/VyTButtonCustom.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"
#include "ViewController/EnhancedFileViewController/EnhancementLoadingImageView.h"
#include <ZuDizudor/VyTButton.h>

namespace {

// The parent owns the label, so nothing here deletes it. The object name lets findChild() or a
// style sheet pick the label out.
QLabel* panelLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// Works on a copy of the label's palette and sets it back, since palette() cannot be changed in
// place. WindowText is the role a QLabel draws its text with; the other roles stay as they were.
void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

EnhancingPanelView::EnhancingPanelView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("enhancingView"));
    // Passing this installs the layout on the panel. The build steps get it back through layout()
    // and a static_cast, so it must exist before they run and must stay a QVBoxLayout.
    auto* panel = new QVBoxLayout(this);
    panel->setContentsMargins(16, 24, 16, 24);
    panel->setSpacing(10);
    buildHead();
    buildFacts();
    buildButtons();
}

void EnhancingPanelView::buildHead()
{
    auto* panel = static_cast<QVBoxLayout*>(layout());
    m_enhancingTitle = panelLabel(this, "enhancingTitle");
    QFont titleFont = m_enhancingTitle->font();
    titleFont.setPointSize(16);
    titleFont.setBold(true);
    m_enhancingTitle->setFont(titleFont);
    m_enhancingTitle->setAlignment(Qt::AlignCenter);
    m_animeView = new EnhancementLoadingImageView(this);
    m_animeView->setObjectName(QStringLiteral("animeView"));
    m_animeView->setFixedSize(64, 64);
    m_animeView->setImage(imageNamed(QStringLiteral("enhanceView.loading")));
    m_animeView->hide();
    m_enhanceProgress = panelLabel(this, "enhanceProgress");
    m_enhanceProgress->setAlignment(Qt::AlignCenter);
    m_enhanceErrorIcon = panelLabel(this, "enhanceErrorIcon");
    m_enhanceErrorIcon->setAlignment(Qt::AlignCenter);
    // A pixmap does not carry the name it was loaded by, so the name is kept beside it as a
    // property.
    m_enhanceErrorIcon->setProperty("imageName", QStringLiteral("enhance_error"));
    m_enhanceErrorIcon->setPixmap(QPixmap::fromImage(imageNamed(QStringLiteral("enhance_error"))));
    m_enhanceErrorIcon->hide();
    m_enhancingTip = panelLabel(this, "enhancingTip");
    m_enhancingTip->setWordWrap(true);
    m_enhancingTip->setAlignment(Qt::AlignCenter);
    // The list type is spelled out because the pointers are of different classes. Its order is the
    // order from top to bottom.
    for (QWidget* w : std::initializer_list<QWidget*>{m_enhancingTitle, m_animeView, m_enhanceProgress, m_enhanceErrorIcon,
                                                      m_enhancingTip})
        panel->addWidget(w);
    // Must follow the loop: setAlignment() finds the widget only once it is in the layout.
    panel->setAlignment(m_animeView, Qt::AlignHCenter);
}

void EnhancingPanelView::buildFacts()
{
    // Three rows of a name and its value: the file, the count, the time.
    auto* facts = new QGridLayout;
    facts->setHorizontalSpacing(8);
    const char* names[][2] = {{"enhancingLabel1", "enhancingInfo1"},
                              {"enhancingLabel2", "enhancingInfo2"},
                              {"enhancingLabel3", "enhancingInfo3"}};
    for (int row = 0; row < 3; ++row) {
        m_labels[row] = panelLabel(this, names[row][0]);
        m_infos[row] = panelLabel(this, names[row][1]);
    }
    for (int row = 0; row < 3; ++row) {
        // Without this a QLabel guesses the format, and a file called "<b>a</b>.png" would be
        // shown as bold text instead of by its real name.
        m_infos[row]->setTextFormat(Qt::PlainText);
        // An explicit minimum replaces the one the label derives from its text, so a long file
        // name is clipped instead of forcing the panel wider.
        m_infos[row]->setMinimumWidth(1);
        facts->addWidget(m_labels[row], row, 0, Qt::AlignLeft);
        facts->addWidget(m_infos[row], row, 1, Qt::AlignRight);
    }
    // The value column takes all the spare width, which puts the values at the right edge and
    // leaves the names their natural width.
    facts->setColumnStretch(1, 1);
    // The grid was created without a parent; adding it here hands it to the panel's layout.
    static_cast<QVBoxLayout*>(layout())->addLayout(facts);
}

void EnhancingPanelView::buildButtons()
{
    auto* panel = static_cast<QVBoxLayout*>(layout());
    m_enhanceRetryBtn = new VyTButton(this);
    m_enhanceRetryBtn->setObjectName(QStringLiteral("enhanceRetryBtn"));
    // A hidden widget takes no room in the layout, so the buttons below move up until
    // showFailureLook() shows this one.
    m_enhanceRetryBtn->hide();
    m_stopCancelBtn = new VyTButton(this);
    m_stopCancelBtn->setObjectName(QStringLiteral("stopCancelBtn"));
    // Shown while a cloud run works on the local engine: a manual network re-check.
    m_cloudRetryBtn = new VyTButton(this);
    m_cloudRetryBtn->setObjectName(QStringLiteral("cloudRetryBtn"));
    m_cloudRetryBtn->setText(localizedString("Retry"));
    VyTButtonCustom::setUIFillThemeColor(*m_cloudRetryBtn);
    m_cloudRetryBtn->hide();
    panel->addWidget(m_enhanceRetryBtn);
    panel->addWidget(m_cloudRetryBtn);
    panel->addWidget(m_stopCancelBtn);
    // Takes up the spare height at the bottom, which keeps the rest together at the top.
    panel->addStretch(1);
}

// Undoes everything showFailureLook() sets: both texts and their colours, the icon in place of the
// percentage, the Retry button and the Cancel style. A new change made there needs its reverse
// here, or it survives into the retry. The cloud Retry button is recoloured but its visibility is
// left alone.
void EnhancingPanelView::showRunningLook(bool colorizer, const QString& fileName)
{
    m_enhancingTitle->setText(localizedString(colorizer ? "Colorizing..." : "Enhancing..."));
    setTextColor(m_enhancingTitle, ColorRepair::themeColor());
    m_labels[0]->setText(localizedString(colorizer ? "Colorizing:" : "Enhancing:"));
    m_enhanceProgress->setText(QStringLiteral("0%"));
    m_enhancingTip->setText(localizedString("This may take some time but it's always worth the wait."));
    setTextColor(m_enhancingTip, ColorRepair::themeColor());
    m_labels[1]->setText(localizedString("Processed:"));
    m_labels[2]->setText(localizedString("Time elapsed:"));
    m_infos[0]->setText(fileName);
    // The label may clip a long name, so the whole of it is also given as the tool tip.
    m_infos[0]->setToolTip(fileName);
    m_infos[1]->setText(QStringLiteral("0/1"));
    m_infos[2]->setText(QStringLiteral("00:00:00"));
    m_enhanceRetryBtn->hide();
    m_enhanceProgress->show();
    m_enhanceErrorIcon->hide();
    m_enhanceRetryBtn->setText(localizedString("Retry"));
    VyTButtonCustom::setUIFillThemeColor(*m_enhanceRetryBtn);
    VyTButtonCustom::setUIFillThemeColor(*m_cloudRetryBtn);
    m_stopCancelBtn->setText(localizedString("Stop"));
    VyTButtonCustom::setUIFillThemeColor(*m_stopCancelBtn);
    m_animeView->stopAnimating();
}

// Meant to follow showRunningLook(), which has already given the Retry button its text and colour.
// The Stop button is not replaced but relabelled as Cancel, so a click handler connected to it
// serves both meanings and has to tell them apart by the state of the run.
void EnhancingPanelView::showFailureLook()
{
    m_enhancingTitle->setText(localizedString("Enhancement failed"));
    setTextColor(m_enhancingTitle, ColorRepair::warnErrColor());
    m_enhancingTip->setText(localizedString("Enhancement failed. Please try again."));
    setTextColor(m_enhancingTip, ColorRepair::warnErrColor());
    // The icon takes the percentage's place: after either look exactly one of the two is set to
    // show.
    m_enhanceProgress->hide();
    m_enhanceErrorIcon->show();
    m_stopCancelBtn->setText(localizedString("Cancel"));
    VyTButtonCustom::setUIBorderThemeColor(*m_stopCancelBtn);
    m_enhanceRetryBtn->show();
}
