/*
 * Builds a home card the first time it is asked for and keeps its button text, colours and picture
 * in step with one number, the progress held by the button face. A new value is stored in the face
 * first, then flushView1 reads it back and restyles the card, unless an unavailable text overrides
 * it. The picture area is separate: showGif and showImage swap one label between a running movie
 * and a still pixmap, and both go through stopMovie so that the label never keeps a movie that has
 * been freed.
 */
#include "ViewController/HomeItenView/HomeItemView.h"

#include <QBuffer>
#include <QFile>
#include <QLabel>
#include <QMovie>
#include <QPalette>
#include <QtDebug>

#include <ZuDizudor/VySelectView.h>

#include "Bundle.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"
#include "ViewController/HomeItenView/HomeItemProgressView.h"

namespace {

// Card layout (the card is 260 x 320).
constexpr int kCardWidth = 260;
constexpr int kCardHeight = 320;
// The frames are absolute and depend on the fixed card size: 16 + 228 = 244 leaves a right margin
// of 16 in a width of 260, and the button text ends there too, at 48 + 196. Changing one width
// means changing the others.
const QRect kImageFrame(16, 16, 228, 150);
const QRect kTitleFrame(16, 180, 228, 22);
const QRect kInfoFrame(16, 206, 228, 60);
const QRect kFaceFrame(16, 278, 24, 24);
const QRect kButtonLabelFrame(48, 278, 196, 24);

// Starts from the label's own font and palette, so attributes not set here survive repeated
// restyling. QLabel draws its text in the WindowText colour.
void styleLabel(QLabel& label, const QColor& color, int pixelSize, bool bold)
{
    QFont font = label.font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label.setFont(font);
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
}

QColor blackAt(double opacity)
{
    QColor color(Qt::black);
    color.setAlphaF(float(opacity));
    return color;
}

} // namespace

HomeItemView::HomeItemView(QObject* parent)
    : QObject(parent)
{
}

// The movie is detached while the label still exists. If a new parent has already destroyed the
// card, the pointer is null and the delete does nothing.
HomeItemView::~HomeItemView()
{
    stopMovie();
    delete m_view.data();
}

QLabel* HomeItemView::imageView() const { return m_imageView; }
QLabel* HomeItemView::titleLabelView() const { return m_titleLabelView; }
QLabel* HomeItemView::infoLabelView() const { return m_infoLabelView; }
QLabel* HomeItemView::buttonLabelView() const { return m_buttonLabelView; }
HomeItemProgressView* HomeItemView::buttonImageView() const { return m_buttonImageView; }

// Tests the guarded pointer rather than a flag, so a card destroyed by another parent is built
// again on the next call, with its face back at 0. loadView must come first because flushView1
// returns early without a card.
VySelectView* HomeItemView::view()
{
    if (!m_view) {
        loadView();
        viewDidLoad();
    }
    return m_view;
}

void HomeItemView::loadView()
{
    auto* card = new VySelectView(QRect(0, 0, kCardWidth, kCardHeight), nullptr);
    card->setFixedSize(kCardWidth, kCardHeight);
    m_view = card;

    m_imageView = new QLabel(card);
    m_imageView->setGeometry(kImageFrame);
    m_imageView->setAlignment(Qt::AlignCenter);
    m_imageView->setScaledContents(true);

    m_titleLabelView = new QLabel(card);
    m_titleLabelView->setGeometry(kTitleFrame);

    m_infoLabelView = new QLabel(card);
    m_infoLabelView->setGeometry(kInfoFrame);
    m_infoLabelView->setWordWrap(true);
    m_infoLabelView->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_buttonImageView = new HomeItemProgressView(card);
    m_buttonImageView->setGeometry(kFaceFrame);
    // A face loaded with the card waits at 0 for the owner's first value.
    m_buttonImageView->setProgress(0);

    m_buttonLabelView = new QLabel(card);
    m_buttonLabelView->setGeometry(kButtonLabelFrame);

    // The card takes every click itself.
    for (QWidget* child : card->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HomeItemView::viewDidLoad()
{
    flushView1();
}

// Reads 0 before the card is built, the same value loadView gives the face.
qint64 HomeItemView::progress() const
{
    return m_buttonImageView ? m_buttonImageView->progress() : 0;
}

// Builds the card if necessary, because the face is the only place where the value is kept.
void HomeItemView::setProgress(qint64 progress)
{
    view();
    m_buttonImageView->setProgress(progress);
    flushView1();
    m_buttonImageView->update();
}

// Does not build the card: a text set earlier is kept and applied when viewDidLoad runs
// flushView1.
void HomeItemView::setUnavailableText(const QString& text)
{
    m_unavailableText = text;
    flushView1();
}

void HomeItemView::flushView1()
{
    if (!m_view)
        return;
    styleLabel(*m_titleLabelView, blackAt(0.88), 16, true);
    styleLabel(*m_infoLabelView, blackAt(0.60), 14, false);

    const QColor accent(62, 116, 255);
    m_buttonImageView->setVisible(m_unavailableText.isEmpty());
    const qint64 progress = m_buttonImageView->progress();
    if (!m_unavailableText.isEmpty()) {
        m_buttonLabelView->setText(m_unavailableText);
        styleLabel(*m_buttonLabelView, blackAt(0.60), 16, true);
    } else if (progress == 100) {
        m_buttonLabelView->setText(localizedString("Start"));
        styleLabel(*m_buttonLabelView, accent, 16, true);
        m_buttonImageView->setImage(imageNamed(QStringLiteral("buttonStart")));
    } else if (progress == -1) {
        m_buttonLabelView->setText(localizedString("Download"));
        styleLabel(*m_buttonLabelView, accent, 16, true);
        m_buttonImageView->setImage(imageNamed(QStringLiteral("buttonDownload")));
    } else {
        // "%li%%" of the table's text: the percentage replaces %li, %% is a literal percent.
        QString text = localizedString("Downloading %li%%");
        // With progress 37, "Downloading %li%%" becomes "Downloading 37%%" and then "Downloading
        // 37%".
        text.replace(QStringLiteral("%li"), QString::number(progress));
        text.replace(QStringLiteral("%%"), QStringLiteral("%"));
        m_buttonLabelView->setText(text);
        styleLabel(*m_buttonLabelView, blackAt(0.60), 13, false);
        m_buttonImageView->setImage(QImage());
    }
}

// The new movie is fully read and checked before the old one is stopped, so each failure returns
// with the picture area untouched. The bytes are held in memory, and the file is closed before
// playing starts. A call during playback starts again with a new movie.
void HomeItemView::showGif()
{
    if (m_gifName.isEmpty() || !view())
        return;
    const QString path = Bundle::pathForResource(m_gifName, QStringLiteral("gif"));
    QByteArray bytes;
    if (!path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    if (bytes.isEmpty()) {
        qWarning() << "card animation missing:" << m_gifName;
        return;
    }
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    auto movie = std::make_unique<QMovie>(buffer.get(), QByteArray("gif"));
    if (!movie->isValid() || movie->frameCount() == 0) {
        qWarning() << "card animation unreadable:" << m_gifName;
        return;
    }
    stopMovie();
    m_movieBuffer = std::move(buffer);
    m_movie = std::move(movie);
    m_imageView->setMovie(m_movie.get());
    m_movie->start();
}

void HomeItemView::showImage()
{
    if (!view())
        return;
    stopMovie();
    const QImage image = imageNamed(m_imageName);
    if (image.isNull())
        m_imageView->clear();
    else
        m_imageView->setPixmap(QPixmap::fromImage(image));
}

// The order matters: stop the movie, take it off the label, free it, then free the buffer it reads
// from. The label is cleared only if it still shows this movie.
void HomeItemView::stopMovie()
{
    if (!m_movie)
        return;
    m_movie->stop();
    if (m_imageView && m_imageView->movie() == m_movie.get())
        m_imageView->setMovie(nullptr);
    m_movie.reset();
    m_movieBuffer.reset();
}
