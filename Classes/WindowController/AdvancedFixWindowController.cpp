/*
 * Runs a sheet that asks for an intact sample file to go with a damaged one, and a second small
 * sheet that only explains what a sample is. beginSheet() stores the damaged path, fills the page
 * for the current kind of repair and waits for the response. A drop or the file dialog leads to
 * chooseSample(), which refuses the damaged file itself and otherwise enables the start button
 * through setRefFilePath(). The selection page and the how-to page are siblings that showPage()
 * swaps, resizing the sheet to fit. On response 1 the path in the field goes to the handler.
 */
#include "WindowController/AdvancedFixWindowController.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

#include <NotificationCenter.h>
#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTLinkLabelEx.h>
#include <ZuDizudor/VyTView.h>

#include "CustomUI/Button/VyTButtonCustom.h"
#include "CustomUI/View/TrackingAreaView.h"
#include "Manager/GA/GABuriedManager.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"
#include "Utilities/Utilities.h"
#include "CustomUI/View/NavigationItemView.h"
#include "Utilities/StringRepair.h"

namespace {

const QColor kLinkBlue(48, 133, 255);

// Sets both roles because a QLabel draws with WindowText and a QLineEdit with Text. Starting from
// the widget's own palette keeps its other roles, such as the path field's transparent Base.
void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QString lowerSuffix(const QString& path)
{
    return QFileInfo(path).suffix().toLower();
}

QLabel* wrappedLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    return label;
}

// What differs between the kinds. The text members are keys for localizedString() and picture is
// an image name; each points to a string literal, so a copy of the struct owns nothing and needs
// no cleanup.
struct KindTexts {
    const char* picture;
    const char* explanation;
    const char* link; // empty: no link, no how-to page
    const char* warning;
    const char* heading;
};

// Audio leaves the switch for the return at the end, so a value without a case of its own would
// show the audio texts as well.
KindTexts kindTexts(AdvancedFixWindowController::Kind kind)
{
    using Kind = AdvancedFixWindowController::Kind;
    switch (kind) {
    case Kind::Photo:
        return {"pro_repair_photo",
                "A sample photo is a viewable image captured with the same device or in the same format as the "
                "corrupted one. How to get a sample photo?",
                "How to get a sample photo?", "Same as the corrupted photo to repair. Try another sample photo.",
                "Add Sample Photo for Advanced Repair"};
    case Kind::Video:
        return {"match_repair_new",
                "A sample video is a playable video captured with the same device or in the same format as the "
                "corrupted one. How to get a sample video?",
                "How to get a sample video?", "Same as the corrupted video to repair. Try another sample video.",
                "Add Sample Video for Advanced Repair"};
    case Kind::Document:
        return {"pro_repair_doc",
                "A sample file is an accessible file that shares the same format and resolution as the corrupted "
                "one.",
                "", "Same as the corrupted document to repair. Try another sample document.",
                "Add Sample File for Advanced Repair"};
    case Kind::Audio:
        break;
    }
    return {"pro_repair_music",
            "A sample audio file is a playable audio file that is the same format as the corrupted audio.", "",
            "Same as the corrupted audio to repair. Try another sample audio.",
            "Add Sample Audio for Advanced Repair"};
}

} // namespace

AdvancedFixWindowController::AdvancedFixWindowController()
{
    setObjectName(QStringLiteral("AdvancedFixWindowController"));

    // Selection page.
    m_selectContainer = new QWidget(this);
    m_selectContainer->setObjectName(QStringLiteral("selectContainer"));
    // This size is kept: windowDidLoad() reads it back as the page's frame and fixes the sheet to
    // it.
    m_selectContainer->resize(520, 400);
    auto* select = new QVBoxLayout(m_selectContainer);
    select->setContentsMargins(24, 16, 16, 24);
    auto* top = new QHBoxLayout();
    m_titleText = new QLabel(m_selectContainer);
    top->addWidget(m_titleText, 1);
    auto* close = new QToolButton(m_selectContainer);
    close->setText(QStringLiteral("\u2715"));
    close->setAutoRaise(true);
    close->setFocusPolicy(Qt::NoFocus);
    close->setAccessibleName(localizedString("Close"));
    m_closeControl = close;
    top->addWidget(close, 0, Qt::AlignTop);
    select->addLayout(top);
    m_hyperLinkText = new VyTLinkLabelEx(m_selectContainer);
    select->addWidget(m_hyperLinkText);
    m_boxView = new VyTView(m_selectContainer);
    m_boxView->setObjectName(QStringLiteral("boxView"));
    m_boxView->setMinimumHeight(200);
    auto* boxLayout = new QVBoxLayout(m_boxView);
    // Made with a parent, so it listens to "transportPath" before the sheet posts it.
    m_selectFileTrack = new TrackingAreaView(m_boxView);
    boxLayout->addWidget(m_selectFileTrack);
    auto* trackLayout = new QVBoxLayout(m_selectFileTrack);
    m_selectViewImg = new QLabel(m_selectFileTrack);
    m_selectViewImg->setAlignment(Qt::AlignCenter);
    trackLayout->addWidget(m_selectViewImg, 1);
    auto* pathRow = new QHBoxLayout();
    m_selectFilePath = new QLineEdit(m_selectFileTrack);
    // Shows the chosen sample; a sample is chosen by the button or a drop only, so the field has
    // nothing of an input field: no frame, no caret, no focus.
    m_selectFilePath->setReadOnly(true);
    m_selectFilePath->setFrame(false);
    m_selectFilePath->setFocusPolicy(Qt::NoFocus);
    m_selectFilePath->setCursor(Qt::ArrowCursor);
    // Presses fall through to the tracking view below, so a click on the path opens the file
    // dialog like the rest of the drop zone.
    m_selectFilePath->setAttribute(Qt::WA_TransparentForMouseEvents);
    {
        QPalette palette = m_selectFilePath->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        m_selectFilePath->setPalette(palette);
    }
    m_selectFilePath->setObjectName(QStringLiteral("selectFilePath"));
    pathRow->addWidget(m_selectFilePath, 1);
    m_browerBtn = new VyTButton(m_selectFileTrack);
    m_browerBtn->setObjectName(QStringLiteral("browerBtn"));
    m_browerBtn->setAccessibleName(localizedString("Choose a sample file"));
    m_browerBtn->setFixedSize(32, 28);
    pathRow->addWidget(m_browerBtn);
    trackLayout->addLayout(pathRow);
    m_warningLabel = wrappedLabel(m_selectFileTrack);
    trackLayout->addWidget(m_warningLabel);
    select->addWidget(m_boxView, 1);
    m_startBtn = new VyTButton(m_selectContainer);
    m_startBtn->setObjectName(QStringLiteral("startBtn"));
    m_startBtn->setFixedHeight(32);
    select->addWidget(m_startBtn, 0, Qt::AlignRight);

    // How-to page.
    m_courseContainer = new QWidget(this);
    m_courseContainer->setObjectName(QStringLiteral("courseContainer"));
    m_courseContainer->resize(520, 460);
    auto* course = new QVBoxLayout(m_courseContainer);
    course->setContentsMargins(24, 16, 24, 24);
    m_titleLabel = new QLabel(m_courseContainer);
    course->addWidget(m_titleLabel);
    for (int i = 0; i < 3; ++i) {
        auto* card = new VyTView(m_courseContainer);
        card->setBorderWidth(1);
        card->setCornerRadius(8);
        auto* cardLayout = new QVBoxLayout(card);
        auto* title = new QLabel(card);
        // Counts from 1, so the first card asks for "Method 1". The sub labels get their texts in
        // setKindTexts(), which relies on the order in which they are appended here.
        title->setText(localizedString(QStringLiteral("Method %1").arg(i + 1)));
        auto* sub = wrappedLabel(card);
        cardLayout->addWidget(title);
        cardLayout->addWidget(sub);
        m_methodTitles << title;
        m_methodSubs << sub;
        course->addWidget(card);
    }
    m_nextBtn = new VyTButton(m_courseContainer);
    m_nextBtn->setObjectName(QStringLiteral("nextBtn"));
    m_nextBtn->setFixedHeight(32);
    course->addWidget(m_nextBtn, 0, Qt::AlignRight);
    m_courseContainer->hide();

    connect(close, &QAbstractButton::clicked, this, &AdvancedFixWindowController::sheetCloseAction);
    connect(m_browerBtn, &QAbstractButton::clicked, this, &AdvancedFixWindowController::addFileAction);
    connect(m_startBtn, &QAbstractButton::clicked, this, &AdvancedFixWindowController::stratAction);
    connect(m_nextBtn, &QAbstractButton::clicked, this, &AdvancedFixWindowController::nextBtnAction);
}

AdvancedFixWindowController::~AdvancedFixWindowController() = default;

// Numbers other than 0, 1 and 6 end up as audio, so a new function needs its own case here to get
// other texts.
AdvancedFixWindowController::Kind AdvancedFixWindowController::kindForFunction(quint64 function)
{
    switch (function) {
    case 0:
        return Kind::Video;
    case 1:
        return Kind::Photo;
    case 6:
        return Kind::Document;
    default:
        return Kind::Audio;
    }
}

// Returns the suffix a sample must have: "clip.RSV" asks for "mxf", while "pic.JPG" gives "JPG" in
// its own letter case, so callers must ignore case when comparing. A path without a suffix gives
// an empty string.
QString AdvancedFixWindowController::allowedSampleType(const QString& damagedPath)
{
    const QString suffix = QFileInfo(damagedPath).suffix();
    return suffix.toLower() == QLatin1String("rsv") ? QStringLiteral("mxf") : suffix;
}

// For "clip.rsv", "ref.MXF" passes and "ref.rsv" does not. When the damaged file has no suffix, a
// sample passes only without one too.
bool AdvancedFixWindowController::sampleTypeMatches(const QString& damagedPath, const QString& samplePath)
{
    return lowerSuffix(samplePath) == allowedSampleType(damagedPath).toLower();
}

bool AdvancedFixWindowController::isSameFile(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    // canonicalFilePath() resolves links and "..", so two routes to one file compare equal; it is
    // empty for a path that does not exist.
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    const QString canonicalB = QFileInfo(b).canonicalFilePath();
    if (!canonicalA.isEmpty() && !canonicalB.isEmpty())
        return canonicalA == canonicalB;
    // With either file missing, only the spelling can be compared: "/a/b/../c.mov" still equals
    // "/a/c.mov", but links are not followed.
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

void AdvancedFixWindowController::beginSheet(const QString& path, PathHandler handler)
{
    // Both must be set before windowDidLoad(), whose texts depend on the source's suffix;
    // m_oldPath is what samples are compared with.
    m_sourcePath = path;
    m_oldPath = path;
    NotificationCenter::defaultCenter().post(QStringLiteral("transportPath"),
                                             {{QStringLiteral("transPath"), path}});
    windowDidLoad();
    // The field is read when the sheet ends, not now, so the handler gets the last path put there.
    // It is not called for other responses, an empty field or a missing handler. The lambda holds
    // this, so the controller must outlive the sheet.
    beginSheetCompletionHandler([this, handler = std::move(handler)](qint64 response) {
        const QString sample = m_selectFilePath->text();
        if (response == 1 && !sample.isEmpty() && handler)
            handler(sample);
    });
}

// Keeps the start button in step with the path: empty disables it, anything else enables it.
// Refusing a file bypasses this and turns off the button alone.
void AdvancedFixWindowController::setRefFilePath(const QString& path)
{
    m_refFilePath = path;
    m_startBtn->setEnabled(!path.isEmpty());
}

void AdvancedFixWindowController::windowDidLoad()
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_browerBtn->setButtonStyle(0);
    const QImage normal = imageNamed(QStringLiteral("file_normal"));
    const QImage click = imageNamed(QStringLiteral("file_click"));
    m_browerBtn->setButtonStateImages({normal, click, click, normal});
    m_browerBtn->setText(localizedString(" "));
    m_browerBtn->setCornerRadius(4);
    VyTButtonCustom::setUIGradient3(*m_startBtn);
    m_startBtn->setText(localizedString("OK_pro"));
    m_warningLabel->hide();
    setTextColor(m_selectFilePath, ColorRepair::proRepairColor10());

    // The callbacks hold a bare this; the tracking view is a descendant of the sheet and is
    // destroyed with it.
    m_selectFileTrack->setIsDragDropEnabled(true);
    m_selectFileTrack->setFileAdded([this](const QUrl& url) {
        setTextColor(m_selectFilePath, ColorRepair::alertMiddleText());
        chooseSample(url.toLocalFile());
    });
    m_selectFileTrack->setMouseDown([this] { addFileAction(); });
    m_selectFileTrack->setMouseEntered([this] { mouseEnteredDropArea(); });
    m_selectFileTrack->setMouseExited([this] { mouseExitedDropArea(); });

    m_nextBtn->setText(localizedString("OK_sample"));
    m_nextBtn->setCornerRadius(6);
    m_nextBtn->setButtonStyle(0);
    m_nextBtn->setButtonStateColorWithNormal(kLinkBlue, kLinkBlue, kLinkBlue, kLinkBlue);
    m_nextBtn->setTitleColors({QColor(251, 251, 252), QColor(251, 251, 252), QColor(251, 251, 252),
                               QColor(251, 251, 252)});

    const QString placeholder = localizedString("Choose a file or drag it here");
    m_selectFilePath->setPlaceholderText(placeholder);
    m_selectFilePath->setAccessibleName(localizedString("Sample file"));
    m_browerBtn->setToolTip(m_browerBtn->accessibleName());
    m_selectFilePath->setToolTip(placeholder);

    setKindTexts(kindForFunction(NavigationItemView::currentFunction()));

    VyTButtonCustom::updateLayout(*m_browerBtn);
    VyTButtonCustom::updateLayout(*m_startBtn);
    setRefFilePath(QString());
    m_boxView->setCornerRadius(6);
    m_boxView->setBorderWidth(2);
    m_boxView->setBorderColor(ColorRepair::proRepairColor6());
    // The window is translucent, so the page must paint its own background or what lies behind
    // would show through.
    m_selectContainer->setAutoFillBackground(true);
    QPalette white = m_selectContainer->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_selectContainer->setPalette(white);

    m_selectContainerFrame = QRect(QPoint(0, 0), m_selectContainer->size());
    showPage(m_selectContainer, m_selectContainerFrame);
}

void AdvancedFixWindowController::setKindTexts(Kind kind)
{
    const KindTexts texts = kindTexts(kind);
    const QImage picture = imageNamed(QLatin1String(texts.picture));
    if (!picture.isNull())
        m_selectViewImg->setPixmap(QPixmap::fromImage(picture));
    m_titleText->setText(localizedString(texts.heading));
    const QString warning = localizedString(texts.warning);
    m_warningLabel->setText(warning);
    m_warningLabel->setToolTip(warning);

    QFont font;
    font.setPixelSize(13);
    // The same pair as in allowedSampleType(): a damaged .rsv takes an .mxf sample, so the general
    // text about the same format would mislead.
    const bool rsv = kind == Kind::Video && lowerSuffix(m_sourcePath) == QLatin1String("rsv");
    if (rsv) {
        // The hint with MXF in red; no link.
        const QString hint =
            localizedString("Add a valid MXF video created with the same device for Advanced Repair.");
        QList<QTextLayout::FormatRange> formats;
        QTextCharFormat whole;
        whole.setForeground(QColor(0, 0, 0, 153));
        whole.setFont(font);
        // The first range covers the whole hint in black at alpha 153 of 255, or 60%. The red one
        // is added after it to overrule it on three characters: in the English text "MXF" starts
        // at 12, giving {12, 3}. A translation without it stays in one colour.
        formats.append({0, int(hint.size()), whole});
        const qsizetype at = hint.indexOf(QLatin1String("mxf"), 0, Qt::CaseInsensitive);
        if (at >= 0) {
            QTextCharFormat red = whole;
            red.setForeground(Qt::red);
            formats.append({int(at), 3, red});
        }
        m_hyperLinkText->setAttributedStringValue(hint, formats);
    } else if (*texts.link) {
        // The link's words close the explanation in both kinds that have one; a click on them ends
        // in labelAction().
        m_hyperLinkText->drawLinkTextFiledAttributed(localizedString(texts.explanation), localizedString(texts.link),
                                                     kLinkBlue, Qt::transparent, font,
                                                     [this] { labelAction(); });
    } else {
        QTextCharFormat plain;
        plain.setForeground(ColorRepair::proRepairColor4().color());
        plain.setFont(font);
        const QString text = localizedString(texts.explanation);
        m_hyperLinkText->setAttributedStringValue(text, {{0, int(text.size()), plain}});
    }

    fitExplanationHeight();

    static const char* const photo[] = {
        "How to Get a Sample Photo?",
        "Use the same device to take a photo in the same format as the corrupted one.",
        "Use a photo previously taken with the same device or in the same format as the corrupted one.",
        "Find and download an image online in the same format as the corrupted one, or from the same device."};
    static const char* const video[] = {
        "How to Get a Sample Video?",
        "Use the same device to shoot a new video in the same format as the corrupted one.",
        "Use a video previously shot with the same device or in the same format as the corrupted one.",
        "Find and download a video online in the same format or from the same device as the corrupted one."};
    // Entry 0 is the page heading and 1 to 3 the methods. Document and audio get the video texts,
    // but their explanation has no link to this page.
    const char* const* course = kind == Kind::Photo ? photo : video;
    m_titleLabel->setText(localizedString(course[0]));
    for (int i = 0; i < 3; ++i)
        m_methodSubs[i]->setText(localizedString(course[i + 1]));
}

void AdvancedFixWindowController::fitExplanationHeight()
{
    // The field reports one unwrapped line as its size: reserve the wrapped height at the width the
    // page gives it, so the drop zone below never covers the second line and its link.
    const QMargins margins = m_selectContainer->layout()->contentsMargins();
    const int width = m_selectContainer->width() - margins.left() - margins.right();
    m_hyperLinkText->resize(width, m_hyperLinkText->height());
    // Rounded up, as cutting 33.2 down to 33 would clip the last line.
    m_hyperLinkText->setMinimumHeight(int(std::ceil(m_hyperLinkText->layoutDocument()->size().height())));
}

// isVisible() is false while the sheet itself is hidden, so the selection page is reported then,
// whichever page was last up.
QWidget* AdvancedFixWindowController::currentPage() const
{
    return m_courseContainer->isVisible() ? m_courseContainer : m_selectContainer;
}

// Only the size of pageFrame counts; its origin is ignored. Going from selection to how-to, the
// sheet grows from 520 by 400 to 520 by 460, downwards.
void AdvancedFixWindowController::showPage(QWidget* page, const QRect& pageFrame)
{
    // The new frame keeps the top edge where it was.
    const QRect old = geometry();
    QWidget* other = page == m_selectContainer ? m_courseContainer : m_selectContainer;
    other->hide();
    page->setGeometry(QRect(QPoint(0, 0), pageFrame.size()));
    page->show();
    setFixedSize(pageFrame.size());
    if (isVisible())
        move(old.x(), old.y());
}

void AdvancedFixWindowController::chooseSample(const QString& path)
{
    if (path.isEmpty())
        return;
    // Written even for a path about to be refused, because showWarningIfSame() reads the field to
    // decide whether the warning stays.
    m_selectFilePath->setText(path);
    m_selectFilePath->setToolTip(path);
    if (isSameFile(path, m_oldPath)) {
        // The damaged file itself: refused, the earlier sample kept but not startable.
        m_boxView->setBorderColor(QColor(Qt::red));
        m_startBtn->setEnabled(false);
        setTextColor(m_warningLabel, ColorRepair::alertMiddleText());
        m_warningLabel->show();
        m_selectFilePath->hide();
        return;
    }
    // Undoes what an earlier refusal left: red border, warning, hidden field and disabled button.
    m_boxView->setBorderColor(ColorRepair::proRepairColor6());
    setRefFilePath(path);
    m_warningLabel->hide();
    m_selectFilePath->show();
}

// Repeats the verdict of chooseSample() from the text in the field. It does not enable the start
// button in the other case, as setRefFilePath() has already settled that.
void AdvancedFixWindowController::showWarningIfSame()
{
    m_warningLabel->hide();
    m_selectFilePath->show();
    if (isSameFile(m_selectFilePath->text(), m_oldPath)) {
        m_boxView->setBorderColor(QColor(Qt::red));
        m_startBtn->setEnabled(false);
        m_warningLabel->show();
        m_selectFilePath->hide();
    }
}

// The blue border is set first so that the check can still turn it red for a refused file.
void AdvancedFixWindowController::mouseEnteredDropArea()
{
    m_boxView->setBorderColor(kLinkBlue);
    m_boxView->setBackgroundColor(ColorRepair::proRepairColor6());
    showWarningIfSame();
}

void AdvancedFixWindowController::mouseExitedDropArea()
{
    m_boxView->setBorderColor(ColorRepair::proRepairColor5());
    showWarningIfSame();
}

// Opens a window-modal file dialog and returns at once; chosen runs later, and only for one
// accepted file of the right type. Cancelling calls nothing.
void AdvancedFixWindowController::openSamplePanel(QWidget* sheet, const QString& damagedPath,
                                                  std::function<void(const QString& samplePath)> chosen)
{
    const QString type = allowedSampleType(damagedPath);
    auto* panel = new QFileDialog(sheet);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    // A damaged file without a suffix gets no filter; sampleTypeMatches() still demands a sample
    // without one.
    if (!type.isEmpty()) {
        // One type is taken, in any letter case; the panel shows the filter by its name.
        panel->setOption(QFileDialog::HideNameFilterDetails, true);
        panel->setNameFilter(StringRepair::namedFilter("All supported files", {type}));
    }
    panel->setWindowModality(Qt::WindowModal);
    QPointer<QWidget> parent = sheet;
    connect(panel, &QDialog::finished, panel, [parent, panel, damagedPath, chosen = std::move(chosen)](int result) {
        if (!parent)
            return;
        // Comes before the tests below so that the sheet is current again after a cancel or a
        // rejected file too.
        Utilities::setCurrentSheet(parent);
        if (result != QDialog::Accepted)
            return;
        const QStringList paths = panel->selectedFiles();
        // A typed name bypasses the filter: it must still pass the drop rule.
        if (paths.size() != 1 || !sampleTypeMatches(damagedPath, paths.first()))
            return;
        chosen(paths.first());
    });
    panel->open();
    Utilities::setCurrentSheet(panel);
}

// Reached from the button and from a press in the drop zone. The guarded pointer is needed because
// the answer arrives after this method has returned.
void AdvancedFixWindowController::addFileAction()
{
    if (isClosing())
        return;
    QPointer<AdvancedFixWindowController> self = this;
    openSamplePanel(this, m_sourcePath, [self](const QString& path) {
        if (self)
            self->chooseSample(path);
    });
    setTextColor(m_selectFilePath, ColorRepair::alertMiddleText());
}

// The path alone is not enough: after a refusal m_refFilePath still holds the earlier sample, and
// only the disabled button tells that the field was given the damaged file.
void AdvancedFixWindowController::stratAction()
{
    if (isClosing() || m_refFilePath.isEmpty() || !m_startBtn->isEnabled())
        return;
    GABuriedManager::defaultManager().advnacedConfirmGa();
    rightButtonAction();
}

// A second close while the sheet is already closing is ignored, so it is neither reported nor
// carried out twice.
void AdvancedFixWindowController::sheetCloseAction()
{
    if (isClosing())
        return;
    GABuriedManager::defaultManager().advnacedCloseGa();
    closeAction();
}

// Escape in a QDialog arrives here, and takes the same path as the close button.
void AdvancedFixWindowController::reject()
{
    sheetCloseAction();
}

void AdvancedFixWindowController::labelAction()
{
    GABuriedManager::defaultManager().advnacedHowGa();
    showPage(m_courseContainer, QRect(QPoint(0, 0), m_courseContainer->size()));
}

// showPage() touches only visibility and geometry, so the sample chosen earlier is still there.
void AdvancedFixWindowController::nextBtnAction()
{
    GABuriedManager::defaultManager().advnacedNextGa();
    showPage(m_selectContainer, m_selectContainerFrame);
}

// Lays its widgets straight on the sheet, with one text and a close button and no pages to swap.
AdvancedSampleWindowController::AdvancedSampleWindowController()
{
    setObjectName(QStringLiteral("AdvancedSampleWindowController"));
    auto* layout = new QVBoxLayout(this);
    auto* text = wrappedLabel(this);
    text->setText(localizedString("A sample file is an intact file of the same format as the corrupted one, "
                                  "ideally made with the same device or software."));
    layout->addWidget(text);
    auto* close = new QToolButton(this);
    close->setText(localizedString("Close"));
    m_closeControl = close;
    layout->addWidget(close, 0, Qt::AlignRight);
    connect(close, &QAbstractButton::clicked, this, &AdvancedSampleWindowController::sampleCloseAction);
}

// No completion handler: this sheet only informs, so its response decides nothing.
void AdvancedSampleWindowController::beginSheet()
{
    beginSheetCompletionHandler({});
}

void AdvancedSampleWindowController::sampleCloseAction()
{
    rightButtonAction();
}
