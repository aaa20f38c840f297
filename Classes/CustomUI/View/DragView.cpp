/*
 * Takes drags of local files, expands dropped folders into a flat list and splits it by the
 * extensions the current tool accepts. The rejected paths are reported first, then the accepted
 * ones are handed on. The enter, leave and drop handlers keep a drag flag and a border flag, from
 * which paintEvent() draws the zone and shows or hides its labels. Other widgets can lend their
 * area: an event filter sends their drag events to the same handlers.
 */
#include "CustomUI/View/DragView.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QUrl>

#include <ZuDizudor/VyTDarkMode.h>

#include "Utilities/ColorRepair.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"
#include "Utilities/Utilities.h"

namespace {

// The border's fill in the dark appearance.
const QColor kDarkFill(20, 23, 45);

// Splits a space-separated list into a set; repeated words collapse into one.
QSet<QString> setOf(const char* words)
{
    QSet<QString> out;
    for (const QString& w : QString::fromLatin1(words).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.insert(w);
    return out;
}

// Words in these lists must be lower case, because acceptsPath() lowers the extension before the
// lookup. Each continued literal ends in a space, without which its last word would merge with the
// first word of the next.
const char* const kVideoRepair =
    "asf avi flv mov mp4 3g2 3gp aaf aep aepx asx avp avs bup divx dv edl enc fcp fcproject hdmov ifo imovieproj "
    "m2p m2t m4v mkv mpeg mpe mpg mpg2 mts mtv mxf rsv nsv ogv plb pmf ppj prproj qt qtl rm rmvb sub swf ts vob "
    "vsp webm wlmp wmv wtv wav mjpg mjpeg";
const char* const kVideoEnhance =
    "3g2 3gp asf avi divx f4v flv h261 h263 h264 hevc m4v mkv mov mp4 mpeg mpeg4 mpg mxf ogw trm rmvb webm wmv "
    "3gp2 dmsm dvdmedia dvr-ms mts trp ts vob vro gif ogv rm xvid";
const char* const kPhotoRepair =
    "gif bmp jpg ico emf raw jpeg jfif exif psd 3fr abr ai arw cdr cdt cpl cpt cr2 cr3 crw dcr dds dib dng drw eps "
    "erf exr fbx fh11 flm hdr img itc2 ithmb jpg2 mdi mef mpf mrw nef nrw pcd pct pef ps psb pspimage psq qxd rw2 "
    "sdk srf srw svg svgz targa tga tif tiff wmf x3f heic webp png orf raf sr2";
const char* const kPhotoEnhance = "jpg jpeg png webp tif tga bmp jfif";
const char* const kDocument =
    "docx pptx xlsx doc ppt xls epub pdf ai psd psb docm pptm xlsm dotm potm xltm key numbers csv pages rtf txt vcf "
    "mobi azw3 zip keynote";
const char* const kAudio = "aac flac m4a mp3 ogg wav wma ape oga webm";

// Picks the extension set for a tool number and its page type. For example, tool 0 with page type
// 2 uses the enhance list, and with page type 0 the repair list. The sets are static: built once
// at the first call, so the returned references stay valid.
const QSet<QString>& acceptedSet(quint64 function, qint64 videoPageType, qint64 imagePageType)
{
    static const QSet<QString> videoRepair = setOf(kVideoRepair);
    static const QSet<QString> videoEnhance = setOf(kVideoEnhance);
    static const QSet<QString> photoRepair = setOf(kPhotoRepair);
    static const QSet<QString> photoEnhance = setOf(kPhotoEnhance);
    static const QSet<QString> document = setOf(kDocument);
    static const QSet<QString> audio = setOf(kAudio);
    // Tool numbers without a case of their own get the video repair list less three words.
    static const QSet<QString> other = [] {
        QSet<QString> s = setOf(kVideoRepair);
        for (const char* w : {"rsv", "mjpg", "mjpeg"})
            s.remove(QLatin1String(w));
        return s;
    }();
    switch (function) {
    case 0: return videoPageType == 1 || videoPageType == 2 ? videoEnhance : videoRepair;
    case 1: return imagePageType == 1 || imagePageType == 2 ? photoEnhance : photoRepair;
    case 6: return document;
    case 7: return audio;
    default: return other;
    }
}

bool isPackage(const QFileInfo& info)
{
    // The test goes by the folder name's last suffix, in any letter case.
    static const QSet<QString> suffixes{QStringLiteral("app"), QStringLiteral("bundle"), QStringLiteral("framework"),
                                        QStringLiteral("rtfd")};
    return suffixes.contains(info.suffix().toLower());
}

// URLs that are not local files are left out, so a drag of web links alone gives an empty list,
// which the enter and drop handlers refuse.
QStringList localPaths(const QMimeData* mime)
{
    QStringList out;
    if (!mime)
        return out;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile())
            out << url.toLocalFile();
    }
    return out;
}

} // namespace

DragView::DragView(QWidget* parent)
    : QWidget(parent)
    , m_text(new QLabel(this))
    , m_image(new QLabel(this))
{
    setAcceptDrops(true);
    m_text->setText(localizedString("Drag and drop files here to repair1"));
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setAttribute(Qt::WA_TranslucentBackground);
    QFont font;
    font.setPixelSize(16);
    m_text->setFont(font);
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, ColorRepair::fontColor1());
    m_text->setPalette(palette);
    // Hidden explicitly so that showing the zone does not show the labels; paintEvent() makes them
    // visible during a drag.
    m_text->hide();
    m_image->setPixmap(QPixmap::fromImage(imageNamed(QStringLiteral("addFile.dragImg"))));
    m_image->setFixedSize(56, 56);
    m_image->setScaledContents(true);
    m_image->hide();
    // The fill inside the border follows the appearance.
    connect(&VyTDarkMode::shared(), &VyTDarkMode::appearanceChanged, this, [this](bool) { update(); });
}

DragView::~DragView() = default;

bool DragView::sheetIsOpen()
{
    QWidget* top = Utilities::currentSheet();
    // The main window itself may come back as the current sheet and counts as no sheet.
    return top && top != Utilities::mainWindow();
}

bool DragView::acceptsPath(const QString& path, quint64 function, qint64 videoPageType, qint64 imagePageType)
{
    // Only the part after the last dot of the file name counts: "Clip.MOV" is looked up as "mov"
    // and "a.tar.gz" as "gz". A name with no dot, or with nothing after it, is refused.
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QString extension = name.mid(dot + 1).toLower();
    return !extension.isEmpty() && acceptedSet(function, videoPageType, imagePageType).contains(extension);
}

// Lists each file once, in the order first met, so dropping a folder together with a file inside
// it does not give that file twice. Paths are compared after cleaning, which makes "a/./b" and
// "a/b" equal. Inner links are not followed, so a link back to a parent folder cannot make the
// walk endless.
QStringList DragView::getAllFiles(const QStringList& paths)
{
    QStringList out;
    QSet<QString> seen;
    const auto add = [&](const QString& path) {
        const QString clean = QDir::cleanPath(path);
        if (!seen.contains(clean)) {
            seen.insert(clean);
            out << clean;
        }
    };
    for (const QString& path : paths) {
        const QFileInfo top(path);
        // A folder given directly is walked even when it is a link to one.
        if (!top.isDir()) {
            add(path);
            continue;
        }
        // The pending folders work as a stack kept in a list, which avoids recursion.
        QStringList folders{top.absoluteFilePath()};
        while (!folders.isEmpty()) {
            const QDir dir(folders.takeFirst());
            // Without QDir::Hidden, dot files and dot folders are skipped; sorted for a stable order.
            const QFileInfoList entries =
                dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            QStringList subfolders;
            for (const QFileInfo& entry : entries) {
                // A link met inside a folder is listed as a file and never followed.
                if (entry.isDir() && !entry.isSymLink()) {
                    // A package met inside a folder is skipped whole, neither listed nor walked.
                    // One dropped directly does not reach this test and is walked like any folder.
                    if (!isPackage(entry))
                        subfolders << entry.absoluteFilePath();
                    continue;
                }
                add(entry.absoluteFilePath());
            }
            // Subfolders go in front of the folders still waiting, so the walk is depth first:
            // with subfolders B and C, everything under B is listed before C.
            folders = subfolders + folders;
        }
    }
    return out;
}

// The tool and page types are read once, so every path is judged by the same settings. The report
// of rejected files is made on each call, with an empty list when all passed.
QStringList DragView::filteredFiles(const QStringList& paths)
{
    const quint64 function = Utilities::currentFunction();
    const qint64 video = Utilities::videoPageType();
    const qint64 image = Utilities::imagePageType();
    QStringList accepted;
    QStringList rejected;
    for (const QString& path : paths) {
        if (acceptsPath(path, function, video, image))
            accepted << path;
        else
            rejected << path;
    }
    dragInvalideFileList(rejected.isEmpty() ? QStringList() : invalidPaths(rejected));
    return accepted;
}

Qt::DropAction DragView::actionFor(const QStringList& paths, Qt::DropActions offered)
{
    // One file asks to copy, several paths or a folder to link, when the source offers that;
    // otherwise whatever it offers. Copy tells the source its files stay where they are; a
    // move-only source is still answered, since nothing here moves or deletes what it dropped.
    const Qt::DropAction preferred =
        paths.size() >= 2 || (paths.size() == 1 && QFileInfo(paths.first()).isDir()) ? Qt::LinkAction : Qt::CopyAction;
    if (offered & preferred)
        return preferred;
    // Reached when the preferred action is not on offer: two paths from a source offering copy and
    // move would prefer link, and get copy. Move comes last, and IgnoreAction tells the callers to
    // refuse the drag.
    for (const Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction, Qt::MoveAction}) {
        if (offered & action)
            return action;
    }
    return Qt::IgnoreAction;
}

// The widget must accept drops itself, or Qt would not deliver drag events to it for the filter to
// catch.
void DragView::takeDropsFor(QWidget* widget)
{
    widget->setAcceptDrops(true);
    widget->installEventFilter(this);
}

bool DragView::eventFilter(QObject* watched, QEvent* event)
{
    // This view's own events already reach its handlers through QWidget. Returning true below
    // keeps the watched widget from handling the drag a second time.
    if (watched == this || !watched->isWidgetType())
        return QWidget::eventFilter(watched, event);
    // Handled here rather than sent on: Qt delivers the rest of a drag to the widget that took
    // its entry, so that widget stays the target. The handlers read no positions.
    switch (event->type()) {
    case QEvent::DragEnter:
        dragEnterEvent(static_cast<QDragEnterEvent*>(event));
        return true;
    case QEvent::DragMove:
        dragMoveEvent(static_cast<QDragMoveEvent*>(event));
        return true;
    case QEvent::DragLeave:
        dragLeaveEvent(static_cast<QDragLeaveEvent*>(event));
        return true;
    case QEvent::Drop:
        dropEvent(static_cast<QDropEvent*>(event));
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void DragView::dragEnterEvent(QDragEnterEvent* event)
{
    if (sheetIsOpen()) {
        // Refused: Qt then shows the forbidden cursor and sends no leave, so nothing is lit.
        event->ignore();
        return;
    }
    const QStringList paths = localPaths(event->mimeData());
    const Qt::DropAction action = actionFor(paths, event->possibleActions());
    if (paths.isEmpty() || action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    // Set only after the refusals above, so a refused drag never lights the zone.
    m_dragEnter = true;
    // The drawing sets the hint, but a zone covered by its owner's views (the repair list's
    // cards) is never drawn: the hint is set for the current tool here, before anyone shows it.
    updateHint();
    layoutHint();
    if (m_dragDelegate)
        m_dragDelegate->draggingEntered();
    addVirtualLine(true);
    update();
    event->setDropAction(action);
    event->accept();
}

void DragView::dragMoveEvent(QDragMoveEvent* event)
{
    // Each move event needs its own answer, so the action is worked out again. The sheet is
    // checked again too, since one may open while the drag is under way.
    const Qt::DropAction action = actionFor(localPaths(event->mimeData()), event->possibleActions());
    if (sheetIsOpen() || action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

// Undoes what the enter handler lit and tells the delegate, if there is one.
void DragView::dragLeaveEvent(QDragLeaveEvent* event)
{
    m_dragEnter = false;
    if (m_dragDelegate)
        m_dragDelegate->draggingExited();
    addVirtualLine(false);
    update();
    event->accept();
}

void DragView::dropEvent(QDropEvent* event)
{
    const QStringList paths = localPaths(event->mimeData());
    const Qt::DropAction action = actionFor(paths, event->possibleActions());
    if (sheetIsOpen() || paths.isEmpty() || action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
    // Filtering reports the rejected paths before the accepted list is handed on below.
    m_list = filteredFiles(getAllFiles(paths));
    // Qt sends no leave event after a drop, so the drag state is reset here. That happens before
    // the list is passed on, so the code receiving it finds the drag already over. The list is
    // passed on even when it is empty.
    m_dragEnter = false;
    addVirtualLine(false);
    update();
    dragDropViewFileList(m_list);
}

// The border has a flag of its own, so it can be shown without a drag; the tinted fill and the
// hint depend on m_dragEnter instead.
void DragView::addVirtualLine(bool show)
{
    m_showsBorder = show;
    update();
}

QColor DragView::borderFillColor() const
{
    if (VyTDarkMode::isDarkMode())
        return kDarkFill;
    // In the light appearance an unset colour falls back to transparent, leaving what lies beneath
    // visible.
    const QColor fill = m_fillColor.color();
    return fill.isValid() ? fill : QColor(Qt::transparent);
}

QRectF DragView::borderRect() const
{
    const VyEdgeInsets& in = m_virtualLineInsets;
    // Insets of 10 on every side of a 400 by 300 view give a rectangle at (10, 10) measuring 380
    // by 280.
    return QRectF(in.left, in.top, width() - in.left - in.right, height() - in.top - in.bottom);
}

// Page types 1 and 2 select the singular wording, the same split by which acceptedSet() selects
// the enhance lists, so the two must change together.
void DragView::updateHint()
{
    QString key;
    switch (Utilities::currentFunction()) {
    case 0:
        key = Utilities::videoPageType() == 1 || Utilities::videoPageType() == 2
            ? QStringLiteral("Drag and drop video here")
            : QStringLiteral("Drag and drop videos here to repair");
        break;
    case 1:
        key = Utilities::imagePageType() == 1 || Utilities::imagePageType() == 2
            ? QStringLiteral("Drag and drop photo here")
            : QStringLiteral("Drag and drop photos here to repair");
        break;
    case 6: key = QStringLiteral("Drag and drop files here to repair"); break;
    case 7: key = QStringLiteral("Drag and drop audio here to repair"); break;
    // Other tools keep the text the label already has.
    default: return;
    }
    m_text->setText(localizedString(key));
}

void DragView::layoutHint()
{
    // In a view 400 wide the 56-pixel image starts at x = 172; its y is fixed whatever the height.
    m_image->move((width() - 56) / 2, 293);
    // The label takes the size of its current text first, because the centring below uses its
    // width.
    m_text->adjustSize();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: the image covers rows
    // 293 to 348 and the text starts at 349 + 14 = 363.
    m_text->move((width() - m_text->width()) / 2, m_image->geometry().bottom() + 1 + 14);
}

void DragView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutHint();
}

void DragView::paintEvent(QPaintEvent*)
{
    // The hint is refreshed at each paint, so a change of tool shows at the next repaint.
    updateHint();
    layoutHint();
    m_image->setVisible(m_dragEnter);
    m_text->setVisible(m_dragEnter);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = borderRect();
    if (m_dragEnter)
        painter.fillRect(r, ColorRepair::addViewColor().color());
    if (m_showsBorder) {
        QPainterPath path;
        // A pen draws half its width on each side of the path, so the path is moved in by that
        // half to keep the whole stroke inside the border rectangle.
        path.addRoundedRect(r.adjusted(kBorderWidth / 2, kBorderWidth / 2, -kBorderWidth / 2, -kBorderWidth / 2),
                            kBorderCornerRadius, kBorderCornerRadius);
        // Filled before the outline is drawn, so the fill does not cover the inner half of the
        // dashes.
        painter.fillPath(path, borderFillColor());
        QPen pen(ColorRepair::themeColor().color(), kBorderWidth);
        // Qt measures the dash pattern and the dash offset in pen widths, not pixels, so both
        // scale with the border width.
        pen.setDashPattern(borderDashPattern());
        pen.setDashOffset(0.05);
        painter.setPen(pen);
        painter.drawPath(path);
    }
}
