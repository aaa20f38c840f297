/*
 * Drives the sheet that asks for a sample file before an advanced repair, checking its texts, its
 * drop and dialog filters, its refusal of the damaged file and what it delivers. The fixture shows
 * a main window, present() opens a sheet on a damaged file, drop() feeds paths to its drop zone,
 * and a callback gathers delivered samples in m_delivered. The current function and the registered
 * windows are process-wide state, so they are set before a sheet is built and reset after each
 * test. Closed sheets go away through deferred deletion, which the tests flush by hand before they
 * look at m_sheet again.
 */
#include "WindowController/AdvancedFixWindowController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QUrl>

#include <cmath>

#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTLinkLabelEx.h>

#include "CustomUI/View/TrackingAreaView.h"
#include "Utilities/Utilities.h"
#include "CustomUI/View/NavigationItemView.h"

namespace {

class AdvancedFixTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
        // folder that could not be created.
        ASSERT_TRUE(m_dir.isValid());
        m_main.resize(800, 600);
        m_main.show();
        Utilities::setMainWindow(&m_main);
        Utilities::setCurrentSheet(nullptr);
        NavigationItemView::setCurrentFunction(0);
    }
    // The order matters: the sheet is closed and its deferred delete delivered while the main
    // window is still registered. The globals are cleared last, because m_main dies with the
    // fixture and must not stay reachable through Utilities.
    void TearDown() override
    {
        if (m_sheet)
            m_sheet->sheetCloseAction();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Utilities::setCurrentSheet(nullptr);
        Utilities::setMainWindow(nullptr);
        NavigationItemView::setCurrentFunction(0);
    }

    // Creates a one-byte file, or truncates an existing one of that name, and returns its path.
    // The content is no real media, so these tests rest on names and paths alone.
    QString file(const QString& name)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return path;
    }

    // The function is set first, since the sheet's texts depend on it as well as on the file name.
    // m_sheet is overwritten, so an earlier sheet has to be closed before the next call; TearDown
    // closes just the last one. The callback captures the fixture.
    AdvancedFixWindowController* present(const QString& damaged, quint64 function = 0)
    {
        NavigationItemView::setCurrentFunction(function);
        m_sheet = new AdvancedFixWindowController();
        m_sheet->beginSheet(damaged, [this](const QString& sample) { m_delivered << sample; });
        return m_sheet;
    }

    // Hands the paths straight to the drop zone's handler, without a real drag. An accepted drop
    // also acts on the sheet: it sets the sample or raises the warning.
    bool drop(const QStringList& paths)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        return m_sheet->selectFileTrack()->acceptsDrop(&data);
    }

    QTemporaryDir m_dir;
    QWidget m_main;
    // Turns null once the sheet is deleted, which the tests use as proof that closing really got
    // rid of it.
    QPointer<AdvancedFixWindowController> m_sheet;
    QStringList m_delivered;
};

struct KindCase {
    quint64 function;
    const char* damaged;
    const char* heading;
    const char* warning;
    const char* explanationStart;
    bool link;
};

class AdvancedFixKindTest : public AdvancedFixTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(AdvancedFixKindTest, ShowsTheTextsOfTheKind)
{
    const KindCase& c = GetParam();
    present(file(QString::fromLatin1(c.damaged)), c.function);
    EXPECT_EQ(m_sheet->titleText()->text(), QLatin1String(c.heading));
    // The warning text is in place from the start while its label stays hidden, so text and
    // visibility are checked apart.
    EXPECT_EQ(m_sheet->warningLabel()->text(), QLatin1String(c.warning));
    EXPECT_TRUE(m_sheet->hyperLinkText()->stringValue().startsWith(QLatin1String(c.explanationStart)));
    EXPECT_EQ(m_sheet->hyperLinkText()->linkLength() > 0, c.link);
    EXPECT_FALSE(m_sheet->selectViewImg()->pixmap().isNull());
    EXPECT_FALSE(m_sheet->startBtn()->isEnabled());
    EXPECT_TRUE(m_sheet->warningLabel()->isHidden());
    EXPECT_EQ(m_sheet->currentPage(), m_sheet->selectContainer());

    // The whole explanation, wrapped, lies above the drop zone.
    QCoreApplication::processEvents();
    VyTLinkLabelEx* text = m_sheet->hyperLinkText();
    // The document height is fractional and is rounded up: 40.2 needs 41 pixels, where plain
    // truncation would accept a label that cuts the last line.
    const int needed = int(std::ceil(text->layoutDocument()->size().height()));
    EXPECT_GE(text->height(), needed);
    EXPECT_LE(text->geometry().bottom(), m_sheet->boxView()->geometry().top());
    // The sample field shows a path; it takes no typing and looks like it.
    QLineEdit* field = m_sheet->selectFilePath();
    EXPECT_TRUE(field->isReadOnly());
    EXPECT_FALSE(field->hasFrame());
    EXPECT_EQ(field->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(m_sheet->browerBtn()->accessibleName().isEmpty());
}

// The video rows share function 0 and differ by file name: RSV asks for an MXF sample in its
// explanation and has no link, while mov has one.
INSTANTIATE_TEST_SUITE_P(
    Kinds, AdvancedFixKindTest,
    ::testing::Values(
        KindCase{1, "a.jpg", "Add Sample Photo for Advanced Repair",
                 "Same as the corrupted photo to repair. Try another sample photo.", "A sample photo is", true},
        KindCase{0, "a.mov", "Add Sample Video for Advanced Repair",
                 "Same as the corrupted video to repair. Try another sample video.", "A sample video is", true},
        KindCase{0, "a.RSV", "Add Sample Video for Advanced Repair",
                 "Same as the corrupted video to repair. Try another sample video.", "Add a valid MXF video", false},
        KindCase{6, "a.pdf", "Add Sample File for Advanced Repair",
                 "Same as the corrupted document to repair. Try another sample document.", "A sample file is",
                 false},
        KindCase{4, "a.mp3", "Add Sample Audio for Advanced Repair",
                 "Same as the corrupted audio to repair. Try another sample audio.", "A sample audio file", false}));

struct DropCase {
    const char* damaged;
    QStringList dropped;
    bool accepted;
};

// Types are compared without regard to case, RSV takes MXF and not its own type, and a name
// without extension takes just another such name. Two files are refused even when both would fit.
TEST_F(AdvancedFixTest, DropTakesOneFileOfTheDamagedFilesType)
{
    const DropCase cases[] = {
        {"d.RSV", {"s.MXF"}, true},         {"d.RSV", {"s.mp4"}, false}, {"d.RSV", {"s.rsv"}, false},
        {"d.MOV", {"s.mov"}, true},         {"d.MOV", {"s.mp4"}, false}, {"d.MOV", {"s.mov", "t.mov"}, false},
        {"d", {"s"}, true},                 {"d", {"s.mov"}, false},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(std::string(c.damaged) + " <- " + c.dropped.join(QLatin1Char(',')).toStdString());
        present(file(QString::fromLatin1(c.damaged)));
        QStringList paths;
        for (const QString& name : c.dropped)
            paths << file(name);
        EXPECT_EQ(drop(paths), c.accepted);
        EXPECT_EQ(m_sheet->refFilePath(), c.accepted ? paths.first() : QString());
        EXPECT_EQ(m_sheet->startBtn()->isEnabled(), c.accepted);
        // Each row needs a fresh sheet, as a sample kept from the row before would break the check
        // for an empty path.
        m_sheet->sheetCloseAction();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(m_delivered.isEmpty());
}

// Such a drop returns true, since the type fits, but puts the sheet into a refused state: warning
// shown, path hidden, start disabled. The second pass uses a symbolic link, so comparing path
// texts would not be enough.
TEST_F(AdvancedFixTest, TheDamagedFileItselfWarnsAndKeepsTheEarlierSample)
{
    const QString damaged = file(QStringLiteral("clip.mov"));
    const QString link = m_dir.filePath(QStringLiteral("link.mov"));
    ASSERT_TRUE(QFile::link(damaged, link));
    const QString good = file(QStringLiteral("good.mov"));
    present(damaged);
    for (const QString& same : {damaged, link}) {
        SCOPED_TRACE(same.toStdString());
        ASSERT_TRUE(drop({good}));
        ASSERT_TRUE(m_sheet->startBtn()->isEnabled());
        ASSERT_TRUE(drop({same}));
        EXPECT_EQ(m_sheet->refFilePath(), good);
        EXPECT_FALSE(m_sheet->startBtn()->isEnabled());
        EXPECT_FALSE(m_sheet->warningLabel()->isHidden());
        EXPECT_TRUE(m_sheet->selectFilePath()->isHidden());
        // Hovering out and in keeps the refusal.
        m_sheet->selectFileTrack()->mouseExited()();
        // The accessor returns a callable and the second pair of parentheses runs it, standing in
        // for a real hover.
        m_sheet->selectFileTrack()->mouseEntered()();
        EXPECT_FALSE(m_sheet->startBtn()->isEnabled());
        EXPECT_FALSE(m_sheet->warningLabel()->isHidden());
        // Pressing start does nothing while refused.
        m_sheet->stratAction();
        EXPECT_TRUE(m_sheet);
    }
    ASSERT_TRUE(drop({good}));
    EXPECT_TRUE(m_sheet->startBtn()->isEnabled());
    EXPECT_TRUE(m_sheet->warningLabel()->isHidden());
    EXPECT_TRUE(m_delivered.isEmpty());
}

TEST_F(AdvancedFixTest, StartDeliversOnceAndCloseDeliversNothing)
{
    const QString damaged = file(QStringLiteral("clip.mov"));
    const QString good = file(QStringLiteral("good.mov"));

    present(damaged);
    ASSERT_TRUE(drop({good}));
    m_sheet->sheetCloseAction();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(m_sheet);
    EXPECT_TRUE(m_delivered.isEmpty());
    EXPECT_EQ(Utilities::currentSheet(), &m_main);

    present(damaged);
    ASSERT_TRUE(drop({good}));
    m_sheet->startBtn()->click();
    // The first click may already have deleted the sheet, hence the guard. If it is still there,
    // the second click must not add a second delivery.
    if (m_sheet)
        m_sheet->startBtn()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(m_delivered, QStringList{good});
    EXPECT_EQ(Utilities::currentSheet(), &m_main);
}

TEST_F(AdvancedFixTest, HowToPageKeepsTheTopEdgeAndComesBack)
{
    present(file(QStringLiteral("a.jpg")), 1);
    const int top = m_sheet->geometry().top();
    const QSize selectSize = m_sheet->size();
    m_sheet->labelAction();
    EXPECT_EQ(m_sheet->currentPage(), m_sheet->courseContainer());
    EXPECT_EQ(m_sheet->titleLabel()->text(), QLatin1String("How to Get a Sample Photo?"));
    EXPECT_EQ(m_sheet->geometry().top(), top);
    m_sheet->nextBtnAction();
    EXPECT_EQ(m_sheet->currentPage(), m_sheet->selectContainer());
    EXPECT_EQ(m_sheet->geometry().top(), top);
    EXPECT_EQ(m_sheet->size(), selectSize);
}

TEST_F(AdvancedFixTest, DialogTakesOnlyANameOfTheSampleType)
{
    const QString damaged = file(QStringLiteral("clip.MOV"));
    const QString other = file(QStringLiteral("other.mp4"));
    const QString good = file(QStringLiteral("good.mov"));
    present(damaged);
    // The refused name goes first, while no sample is set, so an empty path proves the refusal.
    // The other order would leave good.mov behind.
    for (const auto& [typed, taken] : {std::pair{other, false}, std::pair{good, true}}) {
        m_sheet->addFileAction();
        auto* panel = qobject_cast<QFileDialog*>(Utilities::currentSheet());
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(panel->nameFilters(), QStringList{QStringLiteral("All supported files (*.[mM][oO][vV])")});
        EXPECT_TRUE(panel->testOption(QFileDialog::HideNameFilterDetails));
        panel->selectFile(typed);
        // QFileDialog::accept() is protected, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(panel, "accept", Qt::DirectConnection);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(Utilities::currentSheet(), m_sheet.data());
        EXPECT_EQ(m_sheet->refFilePath(), taken ? good : QString());
    }
}

// The rules work on path text, as none of these files need exist. The wanted type keeps the
// damaged file's case (MOV), so matching has to ignore case. Two empty paths do not count as the
// same file.
TEST(AdvancedFixRules, SampleTypeAndSameFile)
{
    EXPECT_EQ(AdvancedFixWindowController::allowedSampleType(QStringLiteral("/x/a.RSV")), QLatin1String("mxf"));
    EXPECT_EQ(AdvancedFixWindowController::allowedSampleType(QStringLiteral("/x/a.MOV")), QLatin1String("MOV"));
    EXPECT_TRUE(AdvancedFixWindowController::sampleTypeMatches(QStringLiteral("/x/a.MOV"), QStringLiteral("/y/b.mov")));
    EXPECT_FALSE(AdvancedFixWindowController::sampleTypeMatches(QStringLiteral("/x/a"), QStringLiteral("/y/b.mov")));
    EXPECT_TRUE(AdvancedFixWindowController::isSameFile(QStringLiteral("/x/../x/a.mov"), QStringLiteral("/x/a.mov")));
    EXPECT_FALSE(AdvancedFixWindowController::isSameFile(QString(), QString()));
}

} // namespace
