/*
 * Checks how QuickLookView picks a view for a file, and how it deals with late, stalled and
 * abandoned decodes. Helpers build PDF, ZIP and PNG bytes in memory, a test writes them to a
 * temporary folder, and setPreviewItem() starts loading from there. Decoding runs off the main
 * thread, so tests wait for contentKind() to leave Loading, or for decodesUnderWay() to reach 0
 * and then flush events to deliver a queued answer. Timing cases hold a decode inside a static
 * hook and move a manual clock instead of sleeping. The last test checks that Qt's PDF view still
 * works after the analyzer has loaded PDFium.
 */
#include "CustomUI/View/QuickLookView.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtEndian>

#include <atomic>
#include <future>
#include <sys/stat.h>

#include "Dispatch.h"
#include "RealFixtures.h"
#include "TestSupport.h"
#include "Utilities/ViewLoadState.h"

namespace {

using Kind = QuickLookView::ContentKind;

// The writer starts with a page already open, so newPage() is called only between pages: two pages
// need one call. painter.end() completes the document, and the bytes must not be used before it.
QByteArray pdfBytes(int pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            writer.newPage();
        painter.drawText(100, 100, QStringLiteral("page %1").arg(i + 1));
    }
    painter.end();
    return bytes;
}

// A ZIP written byte by byte: stored entries of no data whose central directory claims the given
// uncompressed sizes.
QByteArray handMadeZip(const QList<QPair<QByteArray, quint32>>& entries)
{
    QByteArray local;
    QByteArray central;
    // Writes the low byte first, as ZIP requires; le32 is built from two of these. For example,
    // 0x04034b50 comes out as the bytes 50 4b 03 04.
    const auto le16 = [](QByteArray& out, quint16 v) { out.append(char(v & 0xff)).append(char(v >> 8)); };
    const auto le32 = [&](QByteArray& out, quint32 v) { le16(out, quint16(v & 0xffff)); le16(out, quint16(v >> 16)); };
    for (const auto& [name, size] : entries) {
        // Taken before the entry is appended, so it is where this entry's local header starts. A
        // local header is 30 bytes plus the name: after "../x" at offset 0, the next entry starts
        // at 34.
        const quint32 offset = quint32(local.size());
        le32(local, 0x04034b50); le16(local, 20); le16(local, 0); le16(local, 0); le16(local, 0); le16(local, 0);
        le32(local, 0); le32(local, 0); le32(local, 0); le16(local, quint16(name.size())); le16(local, 0);
        local.append(name);
        // The claimed size goes into this central record alone; the local header above says 0. An
        // archive can thus announce gigabytes while taking up a few bytes.
        le32(central, 0x02014b50); le16(central, 20); le16(central, 20); le16(central, 0); le16(central, 0);
        le16(central, 0); le16(central, 0); le32(central, 0); le32(central, 0); le32(central, size);
        le16(central, quint16(name.size())); le16(central, 0); le16(central, 0); le16(central, 0); le16(central, 0);
        le32(central, 0); le32(central, offset);
        central.append(name);
    }
    QByteArray out = local + central;
    // The closing record gives the entry count twice, then the size of the central directory and
    // its start, which equals the length of the local part. The count has 16 bits, so this helper
    // is limited to 65535 entries.
    le32(out, 0x06054b50); le16(out, 0); le16(out, 0); le16(out, quint16(entries.size()));
    le16(out, quint16(entries.size())); le32(out, quint32(central.size())); le32(out, quint32(local.size()));
    le16(out, 0);
    return out;
}

// Compares the count written with the size, so a short write fails. Empty input still creates the
// file and succeeds, since 0 equals 0; the empty.jpg case relies on this.
bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Returns the first column in display order. If the content is absent or isn't a tree, the cast
// gives null and the result is an empty list.
QStringList packageRows(const QuickLookView& view)
{
    QStringList rows;
    if (auto* list = qobject_cast<QTreeWidget*>(view.contentWidget())) {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rows << list->topLevelItem(i)->text(0);
    }
    return rows;
}

class QuickLookViewTest : public ::testing::Test {
protected:
    // Both the decode hook and the clock are static, and the hook captures a test's locals, so
    // neither may outlast the test that set it.
    void TearDown() override
    {
        QuickLookView::setDecodeHookForTesting(nullptr);
        DispatchClock::setCurrent(nullptr);
    }
    QTemporaryDir dir;
};

// One file to make and the view it should lead to. make() reports whether the setup worked, not
// whether a file exists: missing.png returns true without writing anything.
struct ItemCase {
    const char* name;
    std::function<bool(const QString& path)> make;
    Kind kind;
    QSize imageSize; // for images
};

TEST_F(QuickLookViewTest, ShowsEachKindByContentAndEveryFailureAsTheGenericView)
{
    const QByteArray jpeg = MediaFixtures::jpegBytes(320, 240, 95);
    const QByteArray pdf = pdfBytes(2);
    // The rows pair a file with the view expected for it. Orientation 6 turns the 64 by 32 photo
    // to 32 by 64, and a JPEG cut to two thirds still shows at full size, but a PDF cut to 12
    // bytes doesn't open. art.ai holds PDF bytes and shows as one. The pipe has no writer, so a
    // plain blocking open for reading would hang.
    const ItemCase cases[] = {
        {"photo.png", [](const QString& p) { return write(p, pngBytes(64, 48)); }, Kind::Image, QSize(64, 48)},
        {"turned.jpg", [](const QString& p) { return write(p, MediaFixtures::jpegWithExif(64, 32, 6, "cam")); }, Kind::Image, QSize(32, 64)},
        {"cut.jpg", [&](const QString& p) { return write(p, jpeg.left(jpeg.size() * 2 / 3)); }, Kind::Image, QSize(320, 240)},
        {"paper.pdf", [&](const QString& p) { return write(p, pdf); }, Kind::Pdf, {}},
        {"art.ai", [&](const QString& p) { return write(p, pdf); }, Kind::Pdf, {}},
        {"cut.pdf", [&](const QString& p) { return write(p, pdf.left(12)); }, Kind::Generic, {}},
        {"letter.docx", [](const QString& p) {
             return RealFixtures::writeZip(p, {{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", "<w:document/>"}});
         }, Kind::Package, {}},
        {"notes.txt", [](const QString& p) { return write(p, "one line\n<b>not bold</b>\n"); }, Kind::Text, {}},
        {"empty.jpg", [](const QString& p) { return write(p, {}); }, Kind::Generic, {}},
        {"noise.jpg", [](const QString& p) {
             // A fixed formula instead of random bytes, so the file is the same on each run: it
             // starts with 13, then 151.
             QByteArray bytes;
             for (int i = 0; i < 4096; ++i)
                 bytes.append(char((i * 7919 + 13) % 251));
             return write(p, bytes);
         }, Kind::Generic, {}},
        {"pipe.png", [](const QString& p) { return mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }, Kind::Generic, {}},
        {"folder.pdf", [](const QString& p) { return QDir().mkdir(p); }, Kind::Generic, {}},
        {"missing.png", [](const QString&) { return true; }, Kind::Generic, {}},
    };
    QuickLookView view;
    view.resize(480, 270);
    int genericAnswers = 0;
    // Registered once for the view used by all the rows. It is expected to be called with false
    // only, so the other kinds must not call it.
    ViewLoadState::loadSuccess(&view, [&](bool loaded) {
        EXPECT_FALSE(loaded);
        ++genericAnswers;
    });
    for (const ItemCase& item : cases) {
        const QString path = dir.filePath(QString::fromLatin1(item.name));
        ASSERT_TRUE(item.make(path)) << item.name;
        const int before = genericAnswers;
        view.setPreviewItem(path);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return view.contentKind() != Kind::Loading; })) << item.name;
        // Lets anything still queued arrive before counting, so a second answer for the same item
        // would show up.
        TestSupport::flushEvents();
        EXPECT_EQ(view.contentKind(), item.kind) << item.name;
        EXPECT_EQ(genericAnswers - before, item.kind == Kind::Generic ? 1 : 0) << item.name;
        if (item.kind == Kind::Image) {
            // This is the size of the picture itself, not of the view, which stays at 480 by 270.
            EXPECT_EQ(view.contentWidget()->property("imageSize").toSize(), item.imageSize) << item.name;
        }
        if (item.kind == Kind::Pdf) {
            auto* pdfView = qobject_cast<QPdfView*>(view.contentWidget());
            ASSERT_TRUE(pdfView) << item.name;
            EXPECT_EQ(pdfView->document()->pageCount(), 2);
        }
        if (item.kind == Kind::Generic) {
            auto* name = view.findChild<QLabel*>(QStringLiteral("genericName"));
            ASSERT_TRUE(name) << item.name;
            EXPECT_EQ(name->text(), QString::fromLatin1(item.name));
        }
    }
    // Goes back to a file from the loop in the same view, which shows that a failed item doesn't
    // spoil the next one. The rows come in the archive's order.
    view.setPreviewItem(dir.filePath("letter.docx"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view.contentKind() == Kind::Package; }));
    EXPECT_EQ(packageRows(view), (QStringList{"[Content_Types].xml", "word/document.xml"}));
}

TEST_F(QuickLookViewTest, ListsAHostileArchiveAsTextWithoutWritingAnything)
{
    const QString path = dir.filePath("odd.zip");
    // The first two names point outside the archive's folder and must be listed exactly as
    // written. The third claims 4294967280 bytes, 16 short of 4 GiB, so its size may read as 4.0
    // or 3.9 depending on rounding.
    ASSERT_TRUE(write(path, handMadeZip({{"../x", 5}, {"/abs", 7}, {"big.bin", 0xFFFFFFF0u}})));
    // Taken after the archive is written and before it is previewed, so an unpacked file would be
    // the only difference.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QuickLookView view;
    view.setPreviewItem(path);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view.contentKind() != Kind::Loading; }));
    ASSERT_EQ(view.contentKind(), Kind::Package);
    EXPECT_EQ(packageRows(view), (QStringList{"../x", "/abs", "big.bin"}));
    auto* list = qobject_cast<QTreeWidget*>(view.contentWidget());
    EXPECT_TRUE(list->topLevelItem(2)->text(1).startsWith("4.0") || list->topLevelItem(2)->text(1).startsWith("3.9"))
        << list->topLevelItem(2)->text(1).toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    // "../x" would land beside the temporary folder, where the listing above can't see it, so that
    // place is checked separately.
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).absoluteFilePath("../x")));
}

TEST_F(QuickLookViewTest, ListsAtMostTenThousandEntriesThenTheCountLeft)
{
    QList<QPair<QByteArray, quint32>> entries;
    // Two entries over the limit: of e0 to e10001, the rows end at e9999, and one more row reports
    // the 2 left out. That makes 10001 rows in total.
    for (int i = 0; i < QuickLookView::maximumListedEntries + 2; ++i)
        entries.append({"e" + QByteArray::number(i), 1});
    const QString path = dir.filePath("many.epub");
    ASSERT_TRUE(write(path, handMadeZip(entries)));
    QuickLookView view;
    view.setPreviewItem(path);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view.contentKind() != Kind::Loading; }));
    ASSERT_EQ(view.contentKind(), Kind::Package);
    const QStringList rows = packageRows(view);
    ASSERT_EQ(rows.size(), QuickLookView::maximumListedEntries + 1);
    EXPECT_EQ(rows.at(QuickLookView::maximumListedEntries - 1), "e9999");
    EXPECT_TRUE(rows.last().startsWith("2 ")) << rows.last().toStdString();
}

// Has two parts: an answer that arrives after a newer item was chosen, and one that doesn't arrive
// within the limit. In both, the late result must change nothing.
TEST_F(QuickLookViewTest, OnlyTheNewestItemsAnswerShowsAndAStalledDecodeGoesGenericAtTheLimit)
{
    auto clock = std::make_shared<ManualClock>();
    DispatchClock::setCurrent(clock);
    const QString slow = dir.filePath("slow.png");
    const QString quick = dir.filePath("quick.png");
    ASSERT_TRUE(write(slow, pngBytes(40, 30)));
    ASSERT_TRUE(write(quick, pngBytes(20, 10)));
    std::promise<void> release;
    // A shared_future can be copied, which a lambda stored in the hook needs. The flag is atomic
    // because the hook sets it on the decoding thread while the test reads it here.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> slowStarted{false};
    QuickLookView::setDecodeHookForTesting([&, released](const QString& path) {
        if (path == slow) {
            slowStarted = true;
            released.wait();
        }
    });

    QuickLookView view;
    view.setPreviewItem(slow);
    // The newer item is set only once the slow decode is really inside the hook; otherwise it
    // might not have started, and there would be no late answer to test.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return slowStarted.load(); }));
    view.setPreviewItem(quick);
    // The quick picture shows while the slow decode is still held, so one blocked decode must not
    // hold up the next.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view.contentKind() == Kind::Image; }));
    release.set_value();
    // The slow decode ends and queues its answer; then the answer is handled.
    ASSERT_TRUE(TestSupport::waitUntil([] { return QuickLookView::decodesUnderWay() == 0; }));
    TestSupport::flushEvents();
    // The sizes tell the pictures apart: 20 by 10 is the newer one, 40 by 30 would be the late
    // answer.
    EXPECT_EQ(view.contentWidget()->property("imageSize").toSize(), QSize(20, 10)) << "a stale answer showed";

    // A decode that never answers goes generic once the limit passes on the clock.
    std::promise<void> unblock;
    // A promise can be fulfilled only once, so the second stall needs its own.
    std::shared_future<void> unblocked = unblock.get_future().share();
    slowStarted = false;
    QuickLookView::setDecodeHookForTesting([&, unblocked](const QString& path) {
        if (path == slow) {
            slowStarted = true;
            unblocked.wait();
        }
    });
    view.setPreviewItem(slow);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return slowStarted.load(); }));
    // Tests both sides of the limit: one millisecond before it the view is still loading, and at
    // exactly the limit it gives up. Real time plays no part.
    clock->advance(QuickLookView::answerLimit() - std::chrono::milliseconds(1));
    TestSupport::flushEvents();
    EXPECT_EQ(view.contentKind(), Kind::Loading);
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view.contentKind() == Kind::Generic; }));
    // Lets the held thread finish and waits for it, as its hook uses locals of this test. Its
    // answer is then delivered and must not replace the generic view.
    unblock.set_value();
    ASSERT_TRUE(TestSupport::waitUntil([] { return QuickLookView::decodesUnderWay() == 0; }));
    TestSupport::flushEvents();
    EXPECT_EQ(view.contentKind(), Kind::Generic) << "the answer past the limit is dropped";
}

TEST_F(QuickLookViewTest, CloseDropsTheContentAndIgnoresTheAnswerOnItsWay)
{
    const QString path = dir.filePath("a.png");
    ASSERT_TRUE(write(path, pngBytes(8, 8)));
    QuickLookView view;
    view.setPreviewItem(path);
    // Closes while the decode may still be running. After the decode ends, the flush delivers
    // whatever it queued, and the view must stay at None, with no content and no item, instead of
    // turning to an image or the generic view.
    view.close();
    ASSERT_TRUE(TestSupport::waitUntil([] { return QuickLookView::decodesUnderWay() == 0; }));
    TestSupport::flushEvents();
    EXPECT_EQ(view.contentKind(), Kind::None);
    EXPECT_EQ(view.contentWidget(), nullptr);
    EXPECT_TRUE(view.previewItem().isEmpty());
}

} // namespace

#include "Interface/RepairReport.h"

namespace {

// On Linux this file lists what is mapped into the process, including the paths of loaded shared
// libraries, so the name appears once the library is in. If the file can't be opened, the answer
// is false.
bool pdfiumMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libpdfium");
}

// The order matters: the analyzer runs first and brings in its own PDFium, and the mapping is
// confirmed before the view opens the same file. Without that check the test could pass with no
// second library loaded.
TEST_F(QuickLookViewTest, QtPdfStillRendersAfterTheAnalyzerLoadedItsPdfium)
{
    const QString path = dir.filePath("report.pdf");
    ASSERT_TRUE(write(path, pdfBytes(3)));
    ASSERT_TRUE(RepairReport::JSONStringByAnalyzingFileAtPath(path).has_value());
    ASSERT_TRUE(pdfiumMapped()) << "the analyzer's PDFium should be in the process now";

    QuickLookView view;
    view.setPreviewItem(path);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view.contentKind() != Kind::Loading; }));
    ASSERT_EQ(view.contentKind(), Kind::Pdf);
    auto* pdfView = qobject_cast<QPdfView*>(view.contentWidget());
    ASSERT_TRUE(pdfView);
    // Renders the first page directly from the view's document, independent of the widget's size
    // or whether it is on screen. A null image means that rendering failed.
    const QImage page = pdfView->document()->render(0, QSize(200, 280));
    ASSERT_FALSE(page.isNull());
    int dark = 0;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x)
            dark += qGray(page.pixel(x, y)) < 128 ? 1 : 0;
    }
    EXPECT_GT(dark, 0) << "page 1 shows its text";
}

} // namespace
