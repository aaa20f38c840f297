/*
 * Draws one card of the repair list: a file's picture, name and details, plus the controls that
 * suit its present status. The constructor builds every widget once and later changes only show,
 * hide, retitle or move them. Binding a view model fills in the fixed details and subscribes to
 * its presentationChanged signal; each signal then redraws the status part if the status differs
 * from the shown one, and refreshes the progress. Clicks go out through block members that the
 * owner sets, so the card starts no repair itself. Placement is by hand, so a change of text or
 * size has to be followed by a layout step.
 */
#include "ViewController/RepairFileCollectionVC/RepairFileCollectionViewItem.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QPixmap>
#include <QSet>

#include <algorithm>
#include <cmath>

#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTDarkMode.h>
#include <ZuDizudor/VyTView.h>

#include "CustomUI/Button/AIReportButton.h"
#include "CustomUI/Button/VyTButtonCustom.h"
#include "CustomUI/View/GradientProgressView.h"
#include "CustomUI/View/TrackingAreaView.h"
#include "Interface/RepairReportAnalysisResult.h"
#include "Model/FileModel.h"
#include "Model/FileViewModel.h"
#include "Model/RepairFailureCause.h"
#include "Model/RepairedFileModel.h"
#include "Subscription.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"
#include "Utilities/QeLog.h"
#include "Utilities/TextFieldConfig.h"
#include "Utilities/Utilities.h"

namespace {

constexpr int kButtonHeight = 32;
// placeDeleteButtonBeside repeats this inset inside its 40 (24 plus a 16 gap), so the two must
// change together.
constexpr int kTrailingInset = 24;

// The colour goes in after defaultConfig, on top of the palette that call leaves. No Qt layout
// manages these labels, so adjustSize sets their size here, and code that changes the text later
// has to call it again.
QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, const QColor& colour)
{
    auto* label = new QLabel(text, parent);
    TextFieldConfig::defaultConfig(label);
    label->setObjectName(name);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->adjustSize();
    return label;
}

VyTButton* makeButton(QWidget* parent, const QString& name, const QString& title)
{
    auto* button = new VyTButton(parent);
    button->setObjectName(name);
    button->setText(title);
    VyTButtonCustom::setCorrectsHoverStateAfterScrolling(*button, true);
    return button;
}

// Matches whole upper-case extensions, so the caller must upper-case first, as setUI does. "DOCM"
// gives file.word; "docm" or an unknown extension falls through to file.other.
QString documentIcon(const QString& extension)
{
    static const QList<std::pair<QStringList, QString>> rows = {
        {{"DOCX", "DOC", "DOCM", "DOTM"}, "file.word"},
        {{"PPTX", "PPT", "PPTM", "POTM"}, "file.ppt"},
        {{"XLSX", "XLS", "XLSM", "XLTM"}, "file.excel"},
        {{"PDF"}, "file.pdf"},
        {{"PSB"}, "file.psb"},
        {{"PSD"}, "file.psd"},
        {{"ZIP"}, "file.zip"},
        {{"AI"}, "file.ai"},
    };
    for (const auto& [extensions, icon] : rows) {
        if (extensions.contains(extension))
            return icon;
    }
    return QStringLiteral("file.other");
}

// Expects an upper-case extension, like documentIcon; anything but the three named formats gets
// the general audio icon.
QString audioIcon(const QString& extension)
{
    if (extension == "WAV")
        return "file.wav";
    if (extension == "MP3")
        return "file.mp3";
    if (extension == "M4A")
        return "file.m4a";
    return "file.audio";
}

// Accepts a null label because setUI asks for labels by index with QList::value, which yields null
// past the end. Empty text is ignored, so the label keeps what it has.
void setLabelText(QLabel* label, const QString& text, bool tooltip)
{
    if (!label || text.isEmpty())
        return;
    label->setText(text);
    label->adjustSize();
    if (tooltip)
        label->setToolTip(text);
}

// Extensions that name the same format count as the same.
QString formatOfExtension(const QString& extension)
{
    const QString e = extension.toLower();
    if (e == QLatin1String("jpeg") || e == QLatin1String("jpe") || e == QLatin1String("jfif"))
        return QStringLiteral("jpg");
    if (e == QLatin1String("tiff"))
        return QStringLiteral("tif");
    return e;
}

// The note under a photo's success when its result had to be saved in another format than the
// source's (the source's format cannot hold what was recovered): the user sees why the saved file
// carries another extension. Empty when the format was kept.
QString formatChangeNote(const FileViewModel& viewModel, bool advanced)
{
    const auto repaired = viewModel.repairedModel();
    if (!repaired)
        return {};
    const auto files = advanced ? repaired->advanceRepairedFiles() : repaired->repairedFiles();
    if (files.isEmpty() || !files.first())
        return {};
    // Both sides are reduced to one spelling before the comparison: a source ending in .JPEG and a
    // result ending in .jpg both become "jpg" and give no note, while .heic against .png gives a
    // note naming PNG. A file without an extension gives none either.
    const QString from = formatOfExtension(QFileInfo(viewModel.filePath()).suffix());
    const QString to = formatOfExtension(QFileInfo(files.first()->filePath()).suffix());
    if (from.isEmpty() || to.isEmpty() || from == to)
        return {};
    return localizedString("Saved as %@: the original format cannot hold the repaired picture")
        .replace(QLatin1String("%@"), to.toUpper());
}

} // namespace

// The kind is read first because buildKindLayout picks its widgets by it, and it stays fixed for
// the card's life. buildKindLayout runs before buildControls so that the icon panel, a later
// sibling, stacks above the container that holds the thumbnail.
RepairFileCollectionViewItem::RepairFileCollectionViewItem(QWidget* parent)
    : CollectionViewItem(parent)
{
    m_kind = Utilities::currentFunction();
    m_view = new TrackingAreaView(this);
    m_view->setObjectName("view");
    m_view->setBackgroundColor(ColorRepair::cellBackgroundColor());
    buildKindLayout();
    buildControls();

    QPointer<RepairFileCollectionViewItem> weak(this);
    m_view->setMouseEntered([weak] {
        if (!weak)
            return;
        // Hover governs the delete and repair buttons only in status 0, where showStatus clears
        // m_isStartRepair. In the other statuses showStatus decides, so the buttons of a stopped
        // card stay when the mouse leaves.
        if (!weak->m_isStartRepair) {
            weak->m_deleteBtn->show();
            weak->m_repairBtn->show();
        }
        weak->m_view->setBackgroundColor(ColorRepair::cellBackgroundHighlightColor());
    });
    m_view->setMouseExited([weak] {
        if (!weak)
            return;
        if (!weak->m_isStartRepair) {
            weak->m_deleteBtn->hide();
            weak->m_repairBtn->hide();
        }
        weak->m_view->setBackgroundColor(ColorRepair::cellBackgroundColor());
    });
    m_view->setMouseDoubleClicked([weak] {
        if (!weak || !weak->m_viewModel)
            return;
        const quint64 status = weak->m_viewModel->displayStatus();
        // Only the two success statuses, quick (5) and advanced (6), have a result to preview, so
        // a double click does nothing in any other.
        if ((status == 5 || status == 6) && weak->previewBlock)
            weak->previewBlock();
    });
    hideStatusControl();
    applyAppearance(VyTDarkMode::isDarkMode());
    resize(900, 122);
}

RepairFileCollectionViewItem::~RepairFileCollectionViewItem()
{
    QeLogInfo(QStringLiteral("dealloc"));
}

// Builds the part that depends on the kind. The thumbnail and the play icon get fixed places here
// and layoutControls never moves them; its icon panel lands on the thumbnail exactly only at a
// card height of 122.
void RepairFileCollectionViewItem::buildKindLayout()
{
    m_container = new QWidget(m_view);
    m_container->setObjectName(m_kind == 1 ? "imageItemView" : m_kind == 0 ? "videoItemView" : m_kind == 6 ? "documentItemView" : "audioItemView");
    m_thumbnail = new QLabel(m_container);
    m_thumbnail->setObjectName("thumbnail");
    m_thumbnail->setScaledContents(false);
    m_thumbnail->setAlignment(Qt::AlignCenter);
    m_thumbnail->setGeometry(24, 22, 104, 78);
    m_playIcon = new QLabel(m_container);
    m_playIcon->setObjectName("videoPlayIcon");
    m_playIcon->setPixmap(QPixmap::fromImage(imageNamed("repairView.play")));
    // Centres the 24-pixel icon on the 104 by 78 thumbnail: the middle is at x 24 + 52 = 76 and y
    // 22 + 39 = 61, so the corner is at 64, 49.
    m_playIcon->setGeometry(24 + 52 - 12, 22 + 39 - 12, 24, 24);
    m_playIcon->setVisible(m_kind == 0);
    m_nameLabel = makeLabel(m_container, "nameLabel", QString(), ColorRepair::fontColor1());
    QFont bold = m_nameLabel->font();
    bold.setPointSizeF(14);
    bold.setBold(true);
    m_nameLabel->setFont(bold);
    m_nameLabel->move(148, 24);
    m_infoView = new QWidget(m_container);
    m_infoView->setObjectName("infoView");
    // The counts match what setUI writes: size and folder for each kind, then dimensions and
    // device model for kind 1, dimensions and duration for kind 0, duration alone for the rest,
    // and nothing more for kind 6.
    const int infoCount = m_kind == 1 ? 4 : m_kind == 0 ? 4 : m_kind == 6 ? 2 : 3;
    for (int i = 0; i < infoCount; ++i)
        m_infoLabels.append(makeLabel(m_infoView, QStringLiteral("info%1").arg(i), QString(), ColorRepair::fontColor2()));
}

// Creates the controls of all statuses together. Each click handler looks up its block when the
// click comes, so the owner can replace the blocks on a reused card without connecting again.
void RepairFileCollectionViewItem::buildControls()
{
    m_imgBgView = new VyTView(m_view);
    m_imgBgView->setObjectName("imgBgView");
    m_imgBgView->setBackgroundColor(ColorRepair::cellImgBgColor());
    m_imgBgView->setBorderColor(ColorRepair::cellImgBorderColor());
    m_imgBgView->setBorderWidth(1);
    m_imgBgView->setCornerRadius(6);
    m_tempIcon = new QLabel(m_imgBgView);
    m_tempIcon->setObjectName("tempIcon");
    m_tempIcon->setPixmap(QPixmap::fromImage(imageNamed("repairstatus.wait")));
    m_tempIcon->setGeometry((104 - 56) / 2, 11, 56, 56);

    m_statusIcon = new QLabel(m_view);
    m_statusIcon->setObjectName("statusIcon");
    m_statusIcon->setPixmap(QPixmap::fromImage(imageNamed("repairstatus.wait")));
    m_statusText = makeLabel(m_view, "statusText", localizedString("Waiting..."), ColorRepair::fontColor2());
    m_failureCauseText = makeLabel(m_view, "failureCauseText", QString(), ColorRepair::fontColor2());
    m_failureCauseText->hide();

    m_repairBtn = makeButton(m_view, "repairBtn", localizedString("Repair"));
    VyTButtonCustom::setUIFillThemeColor(*m_repairBtn);
    m_repairBtnWidth = buttonWidthForTitle(m_repairBtn->text());
    connect(m_repairBtn, &QAbstractButton::clicked, this, [this] { repairAction(); });

    m_deleteBtn = makeButton(m_view, "deleteBtn", QString());
    m_deleteBtn->setButtonStyle(0);
    const QImage deleteImage = imageNamed("repairView.delete");
    m_deleteBtn->setButtonStateImages({deleteImage, imageNamed("repairView.delete.hover"), deleteImage, deleteImage});
    connect(m_deleteBtn, &QAbstractButton::clicked, this, [this] { deleteAction(); });

    m_saveBtn = makeButton(m_view, "saveBtn", localizedString("Save"));
    VyTButtonCustom::setUIFillThemeColor(*m_saveBtn);
    connect(m_saveBtn, &QAbstractButton::clicked, this, [this] { saveAction(); });
    m_previewBtn = makeButton(m_view, "previewBtn", localizedString("Preview"));
    VyTButtonCustom::setUIBorderThemeColor(*m_previewBtn);
    connect(m_previewBtn, &QAbstractButton::clicked, this, [this] { previewAction(); });

    m_aiReportBtn = new AIReportButton(QRect(), m_view);
    m_aiReportBtn->setObjectName("aiReportBtn");
    m_aiReportBtn->resize(68, 24);
    m_aiReportBtn->updateLayout();
    m_aiReportBtn->hide();
    connect(m_aiReportBtn, &QAbstractButton::clicked, this, [this] { aiReportAction(m_aiReportBtn); });

    m_progress = new GradientProgressView(m_view);
    m_progress->setObjectName("progress");
    m_progress->setBackgroundColor(ColorRepair::repairProgressBgColor());
    m_progress->setStartColor(QColor(98, 174, 255));
    m_progress->setEndColor(QColor(39, 128, 255));
    m_progress->setCornerRadius(4);
    m_progress->setProgress(0);

    m_stopBtn = makeButton(m_view, "stopBtn", QString());
    m_stopBtn->setButtonStyle(0);
    const QImage stopImage = imageNamed("repairView.stop");
    m_stopBtn->setButtonStateImages({stopImage, stopImage, stopImage, stopImage});
    connect(m_stopBtn, &QAbstractButton::clicked, this, [this] { stopAction(); });
    m_progressText = makeLabel(m_view, "progressText", "0%", ColorRepair::themeColor());
    m_repairProgressStatusText = makeLabel(m_view, "repairProgressStatusText",
                                           localizedString("Analyzing file structure..."), ColorRepair::themeColor());

    m_proRepairBtn = makeButton(m_view, "proRepairBtn", localizedString("Advanced Repair"));
    VyTButtonCustom::setUIGradient2(*m_proRepairBtn);
    m_proRepairBtnWidth = buttonWidthForTitle(m_proRepairBtn->text());
    connect(m_proRepairBtn, &QAbstractButton::clicked, this, [this] { proRepairAction(); });
    m_feedbackExpertBtn = makeButton(m_view, "feedbackExpertBtn", localizedString("Technical Support"));
    VyTButtonCustom::setUIBorderThemeColor(*m_feedbackExpertBtn);
    m_feedbackExpertBtnWidth = buttonWidthForTitle(m_feedbackExpertBtn->text());
    connect(m_feedbackExpertBtn, &QAbstractButton::clicked, this, [this] { feedbackExpertAction(); });
    // Gives the first layout pass a valid width for the delete button before any status has been
    // shown.
    m_deleteBesideWidth = m_repairBtnWidth;
}

double RepairFileCollectionViewItem::buttonWidthForTitle(const QString& title)
{
    // The measure updateLayout2 fits a button to, so a placed delete button and a fitted button
    // agree to the pixel.
    QFont font = QApplication::font();
    font.setPixelSize(14);
    font.setBold(true);
    // The text width is rounded up before the 48 of padding is added, so a title 55.3 wide gives
    // 56 + 48 = 104. The result is whole, and the int casts in the layout code lose nothing.
    return std::ceil(QFontMetricsF(font).horizontalAdvance(title)) + 48;
}

void RepairFileCollectionViewItem::resizeEvent(QResizeEvent* event)
{
    CollectionViewItem::resizeEvent(event);
    layoutControls();
}

// Places the controls from the card's size and the current texts, hidden ones included, so showing
// one later needs no placing of its own. Save, repair, advanced repair and support share the same
// trailing slot, which works because showStatus shows at most one of them at a time.
void RepairFileCollectionViewItem::layoutControls()
{
    const int w = width();
    const int h = height();
    m_view->setGeometry(rect());
    m_container->setGeometry(m_view->rect());
    const int centre = h / 2;
    const auto trailing = [&](QWidget* widget, double width) {
        widget->setGeometry(int(w - kTrailingInset - width), centre - kButtonHeight / 2, int(width), kButtonHeight);
    };
    m_infoView->setGeometry(148, 60, 660, 20);
    // Information labels run left to right with 24 between them: widths of 60 and 200 put the
    // first three at 0, 84 and 308. The widths must be current, which setLabelText sees to.
    int x = 0;
    for (QLabel* label : std::as_const(m_infoLabels)) {
        label->move(x, 0);
        x += label->width() + 24;
    }
    // At the card's height of 122 the centre is 61, so this panel starts at y 22 and covers the
    // thumbnail's rectangle exactly.
    m_imgBgView->setGeometry(24, centre - 39, 104, 78);
    m_statusIcon->setGeometry(148, h - 29 - 16, 16, 16);
    m_statusText->move(148 + 16 + 8, m_statusIcon->geometry().center().y() - m_statusText->height() / 2);
    // Where the information line stands while the file is only added.
    m_failureCauseText->move(148, 54);
    trailing(m_repairBtn, m_repairBtnWidth);
    trailing(m_saveBtn, buttonWidthForTitle(m_saveBtn->text()));
    const double previewWidth = buttonWidthForTitle(m_previewBtn->text());
    // The preview button is measured from the save button's left edge, so the save button has to
    // be placed first.
    m_previewBtn->setGeometry(int(m_saveBtn->x() - 16 - previewWidth), centre - kButtonHeight / 2, int(previewWidth), kButtonHeight);
    trailing(m_proRepairBtn, buttonWidthForTitle(m_proRepairBtn->text()));
    trailing(m_feedbackExpertBtn, m_feedbackExpertBtnWidth);
    // Repeats the last placement chosen by showStatus, so a resize keeps the delete button beside
    // the right neighbour.
    placeDeleteButtonBeside(m_deleteBesideWidth);
    // QRect::right() is the last pixel inside the rectangle, hence the extra 1 before the gap of
    // 20. The label must already have its final size and place.
    m_aiReportBtn->move(m_statusText->geometry().right() + 1 + 20, m_statusText->geometry().center().y() - m_aiReportBtn->height() / 2);
    // The bar takes what is left between 62 from the top and 52 from the bottom: 8 pixels at a
    // height of 122. The lower bound of 1 keeps the height positive on a card of 114 or less.
    m_progress->setGeometry(148, 62, 660, std::max(1, h - 62 - 52));
    m_stopBtn->setGeometry(w - kTrailingInset - 16, m_progress->geometry().center().y() - 8, 16, 16);
    m_progressText->adjustSize();
    m_progressText->move(m_stopBtn->x() - 10 - m_progressText->width(), m_progress->geometry().center().y() - m_progressText->height() / 2);
    m_repairProgressStatusText->move(148, m_progress->geometry().bottom() + 1 + 8);
}

void RepairFileCollectionViewItem::placeDeleteButtonBeside(double width)
{
    // 16 pt between the delete button and the button beside it, which ends 24 pt from the edge.
    m_deleteBesideWidth = width;
    // With a neighbour 100 wide, the delete button ends 140 from the card's right edge and the
    // neighbour starts 124 from it, which leaves the 16. The width is remembered for the next
    // layoutControls.
    m_deleteBtn->setGeometry(this->width() - (40 + int(width)) - 32,
                             height() / 2 - kButtonHeight / 2, 32, 32);
}

void RepairFileCollectionViewItem::changeEvent(QEvent* event)
{
    CollectionViewItem::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyAppearance(VyTDarkMode::isDarkMode());
}

void RepairFileCollectionViewItem::applyAppearance(bool dark)
{
    const QColor colour = dark ? QColor(32, 35, 55) : QColor(225, 226, 235);
    // The style sheet is set on the child label, so the StyleChange event it raises goes to that
    // label and does not bring changeEvent of the card back here.
    m_thumbnail->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 6px;").arg(colour.name()));
}

void RepairFileCollectionViewItem::clearBlocks()
{
    deleteBlock = repairBlock = proRepairBlock = feedbackExpertBlock = previewBlock = saveBlock = stopBlock = {};
    // This block takes the anchor widget as an argument, so it differs in type from the others and
    // is cleared apart from their chain.
    aiReportBlock = {};
}

// Cuts the card off from its file while it waits for another: the subscription goes first, so no
// late signal redraws it. m_viewModel itself stays until the next setRepresentedObject, but with
// the blocks empty a click or double click does nothing.
void RepairFileCollectionViewItem::prepareForReuse()
{
    CollectionViewItem::prepareForReuse();
    if (m_subscription)
        m_subscription->cancel();
    m_subscription.reset();
    // A reused card must not act on the file it showed before its next binding.
    clearBlocks();
    m_view->setBorderWidth(0);
    m_thumbnail->clear();
}

// Binds the card to a file, or unbinds it when given null. The old subscription is cancelled
// before the model is swapped, so signals of the previous file cannot draw on this card. A
// non-null bind leaves the blocks alone; setting them is the owner's task.
void RepairFileCollectionViewItem::setRepresentedObject(const std::shared_ptr<FileViewModel>& viewModel)
{
    if (m_subscription)
        m_subscription->cancel();
    m_subscription.reset();
    m_viewModel = viewModel;
    if (!viewModel) {
        clearBlocks();
        return;
    }
    setUI();
    // No status is shown as -1, so the call below redraws the status part even when the new file
    // has the same status as the previous one.
    m_shownStatus = -1;
    m_subscription = std::make_unique<Subscription>();
    m_subscription->add(connect(viewModel.get(), &FileViewModel::presentationChanged, this,
                                &RepairFileCollectionViewItem::presentationChanged));
    // The signal reports only later changes, so the present state is drawn by hand once.
    presentationChanged();
}

void RepairFileCollectionViewItem::presentationChanged()
{
    if (!m_viewModel)
        return;
    const quint64 status = m_viewModel->displayStatus();
    // Progress signals may repeat the same status. Redrawing then would be more than waste: in
    // status 0 showStatus hides the delete and repair buttons that hovering has just shown.
    if (qint64(status) != m_shownStatus) {
        m_shownStatus = qint64(status);
        showStatus(status);
    }
    updateProgressUIWithProgress(m_viewModel->displayProgress(), m_viewModel->progressStage());
}

// Fills in what depends on the file and not on its status. Needs a non-null m_viewModel, which
// setRepresentedObject checks first.
void RepairFileCollectionViewItem::setUI()
{
    const QString path = m_viewModel->filePath();
    const QFileInfo info(path);
    setLabelText(m_nameLabel, info.fileName(), true);
    const QString folder = path.isEmpty() ? QString() : info.path();
    setLabelText(m_infoLabels.value(0), m_viewModel->fileSize(), false);
    setLabelText(m_infoLabels.value(1), folder, true);
    if (m_kind == 1) {
        setLabelText(m_infoLabels.value(2), m_viewModel->dimensions(), false);
        setLabelText(m_infoLabels.value(3), m_viewModel->deviceModel(), true);
    } else if (m_kind == 0) {
        setLabelText(m_infoLabels.value(2), m_viewModel->dimensions(), false);
        setLabelText(m_infoLabels.value(3), m_viewModel->duration(), false);
    } else if (m_kind != 6) {
        setLabelText(m_infoLabels.value(2), m_viewModel->duration(), false);
    }
    const QString extension = info.suffix().toUpper();
    const QImage thumbnail = m_viewModel->thumbnail();
    // Documents (kind 6) keep their format icon even if the model has a thumbnail. The early
    // return skips layoutControls, but the label widths still get applied: setRepresentedObject
    // forces showStatus next, and that ends in a layout.
    if (m_kind != 6 && !thumbnail.isNull()) {
        showThumbnail(thumbnail);
        return;
    }
    m_thumbnail->setVisible(m_kind != 6 && m_kind != 7);
    m_playIcon->hide();
    m_imgBgView->show();
    const QString icon = m_kind == 1 ? "file.img" : m_kind == 0 ? "file.video" : m_kind == 6 ? documentIcon(extension) : audioIcon(extension);
    m_tempIcon->setObjectName(icon); // the icon's name, for whoever inspects the card
    m_tempIcon->setPixmap(QPixmap::fromImage(imageNamed(icon)));
    layoutControls();
}

// The picture is fitted inside 104 by 78 with its proportions kept: 1920 by 1080 becomes 104 by 58
// or 59. The icon panel lies above the thumbnail and must be hidden for the picture to be seen.
void RepairFileCollectionViewItem::showThumbnail(const QImage& image)
{
    m_thumbnail->setPixmap(QPixmap::fromImage(image).scaled(104, 78, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_thumbnail->show();
    m_playIcon->setVisible(m_kind == 0);
    m_imgBgView->hide();
}

// The common starting point for showStatus, which then shows only what its status needs. A control
// added for one status belongs in this list, or it stays visible in the next. The report button is
// not here; showStatus hides it separately.
void RepairFileCollectionViewItem::hideStatusControl()
{
    for (QWidget* widget : std::initializer_list<QWidget*>{m_infoView, m_statusIcon, m_statusText, m_failureCauseText, m_deleteBtn, m_repairBtn, m_proRepairBtn,
                                                           m_feedbackExpertBtn, m_progress, m_progressText, m_repairProgressStatusText,
                                                           m_stopBtn, m_previewBtn, m_saveBtn})
        widget->hide();
}

// Redraws the card for a status: 0 added, 1 waiting, 2 stopped, 3 and 4 running, 5 and 6 quick and
// advanced success, 7 and 8 quick and advanced failure. Everything is hidden first, then each case
// shows its own controls. An unknown status keeps the status line as it last stood.
void RepairFileCollectionViewItem::showStatus(quint64 status)
{
    hideStatusControl();
    // Assumed for every status; only case 0 takes it back and so hands the two buttons to the
    // hover handlers.
    m_isStartRepair = true;
    m_statusIcon->show();
    m_statusText->show();
    m_aiReportBtn->hide();
    const auto setStatusLine = [this](const char* icon, const char* text) {
        m_statusIcon->setPixmap(QPixmap::fromImage(imageNamed(icon)));
        m_statusText->setText(localizedString(text));
        m_statusText->adjustSize();
    };
    const bool aiReport = m_kind != 7;
    switch (status) {
    case 0:
        m_statusIcon->hide();
        m_statusText->hide();
        m_infoView->show();
        m_isStartRepair = false;
        placeDeleteButtonBeside(m_repairBtnWidth);
        break;
    case 1:
        setStatusLine("repairstatus.wait", "Waiting...");
        break;
    case 2:
        setStatusLine("repairstatus.stop", "Repair Stopped");
        m_deleteBtn->show();
        m_repairBtn->show();
        placeDeleteButtonBeside(m_repairBtnWidth);
        break;
    case 3:
    case 4:
        m_statusIcon->hide();
        m_statusText->hide();
        m_progress->show();
        m_progressText->show();
        m_repairProgressStatusText->show();
        m_stopBtn->show();
        m_repairProgressStatusText->setText(textForProgressStage(m_viewModel ? m_viewModel->progressStage() : 0));
        m_repairProgressStatusText->adjustSize();
        break;
    case 5:
    case 6:
        setStatusLine("repairstatus.success", status == 5 ? "Quick repair successful" : "Advanced repair successful");
        m_previewBtn->show();
        m_saveBtn->show();
        m_aiReportBtn->setVisible(aiReport);
        updateThumbnail(status == 6);
        // The line that names a failure's cause tells here of a result saved in another format.
        if (const QString note = m_kind == 1 && m_viewModel ? formatChangeNote(*m_viewModel, status == 6) : QString(); !note.isEmpty()) {
            m_failureCauseText->setText(note);
            m_failureCauseText->setToolTip(note);
            m_failureCauseText->adjustSize();
            m_failureCauseText->show();
        }
        break;
    case 7:
    case 8: {
        setStatusLine("repairstatus.fail", status == 7 ? "Quick repair failed" : "Advanced repair failed");
        // With no view model the code is 0. A code without a text gives an empty cause, and the
        // line stays hidden.
        const qint64 code = m_viewModel ? m_viewModel->repairFailureCode() : 0;
        const QString cause = RepairFailureCause::text(code);
        m_failureCauseText->setText(cause);
        m_failureCauseText->setToolTip(cause);
        m_failureCauseText->adjustSize();
        m_failureCauseText->setVisible(!cause.isEmpty());
        m_deleteBtn->show();
        m_aiReportBtn->setVisible(aiReport);
        // Support is offered only after a failed quick repair, and it takes the place of advanced
        // repair: a docx file gets the support button, while a psd goes on to the check whether a
        // sample can help.
        const bool support = status == 7 && shouldShowFeedbackExpertButton();
        if (support) {
            m_feedbackExpertBtn->show();
            placeDeleteButtonBeside(m_feedbackExpertBtnWidth);
        } else if (RepairFailureCause::sampleCanHelp(code)) {
            // One button serves both failures and runs the same block; after a failed advanced
            // repair its title asks for another sample. The titles differ in width, so the delete
            // button is placed by the new text.
            m_proRepairBtn->setText(localizedString(status == 7 ? "Advanced Repair" : "Change Sample"));
            VyTButtonCustom::updateLayout2(*m_proRepairBtn);
            m_proRepairBtn->show();
            placeDeleteButtonBeside(buttonWidthForTitle(m_proRepairBtn->text()));
        } else {
            // Nothing to offer: the delete button alone, at the trailing inset.
            placeDeleteButtonBeside(-16);
        }
        break;
    }
    default:
        break;
    }
    // Comes after the switch because it overrules the failure cases, which have already shown the
    // button.
    if (shouldHideRepairReportButtonForStatus(status))
        m_aiReportBtn->hide();
    // The status text and the delete button's neighbour may have changed above, and the report
    // button's place depends on that text's width.
    layoutControls();
}

void RepairFileCollectionViewItem::updateProgressUIWithProgress(quint64 progress, quint64 stage)
{
    // Values above 100 are capped, so the bar never gets a ratio over 1 and the text never reads
    // more than 100%.
    const quint64 p = std::min<quint64>(progress, 100);
    m_progress->setProgress(double(p) / 100.0);
    m_progressText->setText(QStringLiteral("%1%").arg(p));
    m_progressText->adjustSize();
    // Keeps the text's right edge 10 from the stop button as it widens, for instance from 9% to
    // 10%, without a full layout pass.
    m_progressText->move(m_stopBtn->x() - 10 - m_progressText->width(), m_progressText->y());
    if (m_viewModel && (m_viewModel->displayStatus() == 3 || m_viewModel->displayStatus() == 4)) {
        m_repairProgressStatusText->setText(textForProgressStage(stage));
        m_repairProgressStatusText->adjustSize();
    }
}

// After a success, replaces the source's picture with that of the first result that has one. The
// search ends there for every kind, but only kinds 0, 1 and 7 show it; the others keep their icon.
// Without any result picture the card stays as it was.
void RepairFileCollectionViewItem::updateThumbnail(bool advanced)
{
    const auto repaired = m_viewModel ? m_viewModel->repairedModel() : nullptr;
    if (!repaired)
        return;
    const auto files = advanced ? repaired->advanceRepairedFiles() : repaired->repairedFiles();
    for (const auto& file : files) {
        if (!file || file->thumbnail().isNull())
            continue;
        if (m_kind == 1 || m_kind == 0 || m_kind == 7)
            showThumbnail(file->thumbnail());
        return;
    }
}

// True for documents (type 6) whose extension is outside the list. The comparison is in lower
// case, so "PSD" counts as listed, and a document without an extension is not listed and gives
// true.
bool RepairFileCollectionViewItem::shouldShowFeedbackExpertButtonForViewModel(const std::shared_ptr<FileViewModel>& viewModel)
{
    static const QSet<QString> advancedFormats = {"psd", "psb", "zip", "key", "pages", "numbers"};
    if (!viewModel || viewModel->fileType() != 6)
        return false;
    return !advancedFormats.contains(QFileInfo(viewModel->filePath()).suffix().toLower());
}

bool RepairFileCollectionViewItem::shouldShowFeedbackExpertButton() const
{
    return shouldShowFeedbackExpertButtonForViewModel(m_viewModel);
}

// Concerns failures only: there the report is hidden when no analysis exists or it found 0 percent
// damage. For other statuses it returns false and leaves showStatus's choice standing.
bool RepairFileCollectionViewItem::shouldHideRepairReportButtonForStatus(quint64 status) const
{
    if (status != 7 && status != 8)
        return false;
    const auto analysis = m_viewModel ? m_viewModel->sourceRepairAnalysisResult() : nullptr;
    return !analysis || analysis->damagePercent() == 0;
}

// A stage outside 0 to 2 gives empty text, which blanks the line under the bar.
QString RepairFileCollectionViewItem::textForProgressStage(quint64 stage)
{
    switch (stage) {
    case 0:
        return localizedString("Analyzing file structure...");
    case 1:
        return localizedString("Recovering readable content...");
    case 2:
        return localizedString("Validating repair results...");
    default:
        return QString();
    }
}

// Each of these handlers forwards to its block and does nothing while the block is empty, as it is
// between prepareForReuse and the owner's next setup.
void RepairFileCollectionViewItem::deleteAction() { if (deleteBlock) deleteBlock(); }
void RepairFileCollectionViewItem::repairAction() { if (repairBlock) repairBlock(); }
void RepairFileCollectionViewItem::proRepairAction() { if (proRepairBlock) proRepairBlock(); }
void RepairFileCollectionViewItem::feedbackExpertAction() { if (feedbackExpertBlock) feedbackExpertBlock(); }
void RepairFileCollectionViewItem::previewAction() { if (previewBlock) previewBlock(); }
void RepairFileCollectionViewItem::saveAction() { if (saveBlock) saveBlock(); }
void RepairFileCollectionViewItem::stopAction() { if (stopBlock) stopBlock(); }

void RepairFileCollectionViewItem::aiReportAction(QWidget* sender)
{
    // The block gets a widget to anchor the report to; with no sender given, the report button
    // serves.
    if (aiReportBlock)
        aiReportBlock(sender ? sender : m_aiReportBtn);
}
