/*
 * Decodes a file on a background queue and shows the result as a child widget on the main thread.
 * setPreviewItem drops the old content, enters Loading and starts a worker, which picks a decoder
 * from the first bytes and fills an Answer; showAnswer turns that into a widget and setContent
 * installs it and signals. Each dropContent raises m_generation, so answers and timeouts meant for
 * an earlier item do nothing. Of the answer and the time limit, the first to arrive ends Loading
 * and the second is ignored.
 */
#include "CustomUI/View/QuickLookView.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <zip.h>

#include <memory>
#include <mutex>

#include "BlockCount.h"
#include "Dispatch.h"
#include "MediaAsset.h"
#include "Utilities/Utilities.h"

QLPreviewContainerView::QLPreviewContainerView(QWidget* parent) : QWidget(parent) {}
QLDisplayBundleContainerView::QLDisplayBundleContainerView(QWidget* parent) : QWidget(parent) {}
QLLayerBasedPreviewContainerView::QLLayerBasedPreviewContainerView(QWidget* parent) : QWidget(parent) {}

namespace {

// Guards the hook, which is set by a caller and read on worker threads.
std::mutex& hookMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The reference may be used only while hookMutex() is held.
std::function<void(const QString&)>& decodeHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

// The decodes whose background block has not yet been released.
BlockCount g_decodesUnderWay;

// Draws one image scaled into the view, keeping its proportions.
class ImagePreviewContent : public QWidget {
public:
    explicit ImagePreviewContent(QImage image) : m_image(std::move(image))
    {
        // Makes the decoded size readable from outside, where this class cannot be named.
        setProperty("imageSize", m_image.size());
    }
    const QImage& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // A 400x200 image in a 200x200 view becomes 200x100 and is drawn at y = 50. Images smaller
        // than the view are enlarged in the same way.
        const QSize size = m_image.size().scaled(this->size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
};

QString entrySizeText(quint64 bytes)
{
    // Capped before the cast, since a larger unsigned value would turn negative.
    return Utilities::convertFileSizeToGMB(static_cast<qint64>(qMin<quint64>(bytes, quint64(INT64_MAX))));
}

} // namespace

// Filled by the worker and then handed to the main thread. The kind starts as Generic and changes
// only when a decoder succeeds, so a failed open, load or read ends in the generic view.
struct QuickLookView::Answer {
    ContentKind kind = ContentKind::Generic;
    QImage image;
    std::unique_ptr<QPdfDocument> pdf;
    QList<QPair<QString, quint64>> entries; // name, uncompressed size from the central directory
    qint64 entriesLeft = 0;
    QString text;
};

namespace {

bool isTextName(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("txt") || suffix == QLatin1String("csv") || suffix == QLatin1String("vcf");
}

} // namespace

QuickLookView::QuickLookView(QWidget* parent) : QWidget(parent)
{
    // A picture claiming a huge size is refused before anything is allocated for it.
    static const bool limited = [] {
        // The limit is in megabytes and applies to the whole process, so the static initialiser
        // sets it just once.
        QImageReader::setAllocationLimit(512);
        return true;
    }();
    Q_UNUSED(limited);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

QuickLookView::~QuickLookView()
{
    // Needed although Qt deletes child widgets by itself: that happens after the members are
    // destroyed, so the PDF document would go before the view that uses it.
    dropContent();
}

void QuickLookView::setDecodeHookForTesting(std::function<void(const QString&)> hook)
{
    std::lock_guard lock(hookMutex());
    decodeHook() = std::move(hook);
}

int QuickLookView::decodesUnderWay()
{
    return g_decodesUnderWay.value();
}

void QuickLookView::dropContent()
{
    // Raised even when there is no content, because a decode for the old item may still be
    // running.
    ++m_generation;
    if (m_content) {
        layout()->removeWidget(m_content);
        // Deleted at once, not with deleteLater, so that the view is really gone when the document
        // is reset below.
        delete m_content;
        m_content = nullptr;
    }
    // The PDF view goes before its document: it listens to the document until it is destroyed.
    m_document.reset();
    m_kind = ContentKind::None;
}

void QuickLookView::close()
{
    dropContent();
    m_path.clear();
}

// Overwrites m_content without deleting it, so the old content must already have been dropped. The
// layout gives the new widget this view as its parent, and with it an owner.
void QuickLookView::setContent(QWidget* content, ContentKind kind)
{
    m_content = content;
    m_kind = kind;
    if (content)
        layout()->addWidget(content);
    // Sent last, so that a slot already sees the new widget and kind.
    emit contentChanged(kind);
}

void QuickLookView::setPreviewItem(const QString& path)
{
    dropContent();
    m_path = path;
    if (path.isEmpty())
        return;
    // Here the generic view is built, and contentChanged sent, before this call returns.
    if (!MediaAsset::isRegularFile(path)) {
        showGeneric();
        return;
    }
    m_kind = ContentKind::Loading;
    // Taken after dropContent has raised the counter, so it identifies this item.
    const std::uint64_t generation = m_generation;
    // The view may be destroyed while the worker runs; the guard then reads null in the
    // main-thread blocks.
    QPointer<QuickLookView> guard(this);
    QThread* mainThread = QCoreApplication::instance()->thread();
    // The block owns this hold, so the count falls when the block is released, after its answer
    // has been queued.
    auto underWay = g_decodesUnderWay.hold();
    DispatchQueue::global().async([guard, generation, path, mainThread, underWay] {
        std::function<void(const QString&)> hook;
        {
            // The hook is copied under the lock but run outside it, so a stalling hook does not
            // block setDecodeHookForTesting.
            std::lock_guard lock(hookMutex());
            hook = decodeHook();
        }
        if (hook)
            hook(path);
        // Answer cannot be copied because of its unique_ptr; a shared pointer keeps the closure
        // that carries it copyable.
        auto answer = std::make_shared<Answer>();
        QFile file(path);
        QByteArray head;
        if (file.open(QIODevice::ReadOnly))
            head = file.read(1024);
        // The second signature is that of an archive without entries, which gives an empty list. A
        // file that could not be opened leaves head empty and matches no branch.
        if (head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06")) {
            int error = 0;
            zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
            if (archive) {
                const zip_int64_t count = zip_get_num_entries(archive, 0);
                for (zip_int64_t i = 0; i < count && i < maximumListedEntries; ++i) {
                    zip_stat_t stat;
                    zip_stat_init(&stat);
                    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0)
                        continue;
                    // The valid flags tell which fields libzip filled in; a missing name is listed
                    // as empty and a missing size as 0.
                    const QString name = (stat.valid & ZIP_STAT_NAME) && stat.name ? QString::fromUtf8(stat.name) : QString();
                    answer->entries.append({name, (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0});
                }
                // With 10500 entries, 10000 are visited and 500 are left for the closing row.
                answer->entriesLeft = qMax<zip_int64_t>(0, count - maximumListedEntries);
                zip_discard(archive);
                answer->kind = ContentKind::Package;
            }
        } else if (head.contains("%PDF-")) {
            // The marker is accepted anywhere in the first 1024 bytes, not just at the start.
            auto document = std::make_unique<QPdfDocument>();
            const QPdfDocument::Error error = document->load(path);
            if (error == QPdfDocument::Error::None && document->pageCount() > 0) {
                // Only the thread an object lives in can move it away, so the worker has to do
                // this before handing the document over.
                document->moveToThread(mainThread);
                answer->pdf = std::move(document);
                answer->kind = ContentKind::Pdf;
            }
        } else if (!head.isEmpty()) {
            QImageReader reader(path);
            // Images are tried before text, so a PNG named with a txt suffix still shows as a
            // picture.
            reader.setDecideFormatFromContent(true);
            reader.setAutoTransform(true);
            if (reader.canRead()) {
                const QSize size = reader.size();
                // The scaled size must be set before read(). A 4096x3072 image is decoded to
                // 2048x1536; if the size is not known in advance, the image is read unscaled.
                if (size.isValid() && qMax(size.width(), size.height()) > maximumImageSide)
                    reader.setScaledSize(size.scaled(maximumImageSide, maximumImageSide, Qt::KeepAspectRatio));
                answer->image = reader.read();
                if (!answer->image.isNull())
                    answer->kind = ContentKind::Image;
            } else if (isTextName(path) && !head.contains('\0')) {
                // Goes back over the bytes already read into head. A zero byte among them has
                // ruled text out.
                file.seek(0);
                const QByteArray bytes = file.read(maximumTextBytes);
                // The decoder keeps state, so a character cut in two by the size limit is held
                // back, not shown as a replacement mark.
                QStringDecoder decoder(QStringDecoder::Utf8);
                answer->text = decoder(bytes);
                answer->kind = ContentKind::Text;
            }
        }
        // The answer (and a PDF document in it, which now belongs to the main thread) is released
        // on the main thread only.
        DispatchQueue::main().async([guard, generation, answer = std::move(answer)] {
            // Only the newest item's answer shows; a late answer is dropped with what it holds.
            if (!guard || guard->m_generation != generation || guard->m_kind != ContentKind::Loading)
                return;
            guard->showAnswer(*answer);
        });
    });
    // The limit does not stop the worker. Its late answer finds the kind is no longer Loading and
    // is dropped.
    DispatchQueue::main().asyncAfter(answerLimit(), [guard, generation] {
        if (guard && guard->m_generation == generation && guard->m_kind == ContentKind::Loading)
            guard->showGeneric();
    });
}

void QuickLookView::showAnswer(Answer& answer)
{
    switch (answer.kind) {
    case ContentKind::Image:
        setContent(new ImagePreviewContent(answer.image), ContentKind::Image);
        return;
    case ContentKind::Pdf: {
        auto* view = new QPdfView;
        // Moved out of the answer, which is released soon after this call, while the view needs
        // the document for as long as it exists.
        m_document = std::move(answer.pdf);
        view->setPageMode(QPdfView::PageMode::MultiPage);
        view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
        view->setDocument(m_document.get());
        setContent(view, ContentKind::Pdf);
        return;
    }
    case ContentKind::Package: {
        auto* list = new QTreeWidget;
        list->setColumnCount(2);
        list->setHeaderLabels({tr("Name"), tr("Size")});
        list->setRootIsDecorated(false);
        list->setUniformRowHeights(true);
        list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        QList<QTreeWidgetItem*> rows;
        // One extra place for the row that counts the entries not listed.
        rows.reserve(answer.entries.size() + 1);
        for (const auto& entry : std::as_const(answer.entries))
            rows.append(new QTreeWidgetItem(QStringList{entry.first, entrySizeText(entry.second)}));
        if (answer.entriesLeft > 0)
            rows.append(new QTreeWidgetItem(QStringList{tr("%n more entries", nullptr, int(qMin<qint64>(answer.entriesLeft, INT_MAX))), QString()}));
        list->addTopLevelItems(rows);
        setContent(list, ContentKind::Package);
        return;
    }
    case ContentKind::Text: {
        auto* text = new QPlainTextEdit;
        text->setReadOnly(true);
        text->setPlainText(answer.text);
        setContent(text, ContentKind::Text);
        return;
    }
    default:
        showGeneric();
        return;
    }
}

// Works from m_path alone, so it serves refused files, failed decodes and timeouts alike.
void QuickLookView::showGeneric()
{
    const QFileInfo info(m_path);
    auto* container = new QLPreviewContainerView;
    auto* containerLayout = new QVBoxLayout(container);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    auto* bundle = new QLDisplayBundleContainerView(container);
    containerLayout->addWidget(bundle);
    auto* bundleLayout = new QVBoxLayout(bundle);
    bundleLayout->setContentsMargins(0, 0, 0, 0);
    auto* generic = new QLLayerBasedPreviewContainerView(bundle);
    bundleLayout->addWidget(generic);
    auto* layout = new QHBoxLayout(generic);
    auto* icon = new QLabel(generic);
    icon->setPixmap(QFileIconProvider().icon(QFileIconProvider::File).pixmap(64, 64));
    layout->addWidget(icon);
    auto* facts = new QVBoxLayout;
    const auto addLine = [&](const QString& text, const char* name) {
        auto* label = new QLabel(generic);
        label->setObjectName(QString::fromLatin1(name));
        // Keeps a file name that contains markup from being rendered as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
        facts->addWidget(label);
    };
    addLine(info.fileName(), "genericName");
    const bool exists = info.exists();
    // A path that is missing or not a file gets an empty size line; the label itself is still
    // created.
    addLine(exists && info.isFile() ? Utilities::convertFileSizeToGMB(info.size()) : QString(), "genericSize");
    addLine(exists ? QLocale().toString(info.lastModified(), QLocale::ShortFormat) : QString(), "genericDate");
    facts->addStretch();
    layout->addLayout(facts, 1);
    setContent(container, ContentKind::Generic);
}

void QuickLookView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The top-level window is known for certain only once the view is shown, and may differ at the
    // next show, so the filter moves along with it. A view that is its own window watches nothing.
    QWidget* top = window();
    if (top != this && top != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = top;
        top->installEventFilter(this);
    }
}

bool QuickLookView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::Close && m_shouldCloseWithWindow)
        close();
    // The close event is passed on, so the window still handles it.
    return QWidget::eventFilter(watched, event);
}
