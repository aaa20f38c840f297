/*
 * Drives the auto-save bar, its path pop-up and the pop-up's rows with synthetic clicks and
 * events, then checks sizes, captions, colours and the stored path. The fixture shows a real main
 * window, because pop-up placement is compared in global coordinates. A click on the box toggles
 * the pop-up, a click on its last row opens a folder dialog, and the answer travels back to the
 * bar as an optional path. The main window, current sheet, tool values and access check are static
 * state shared between tests, so set-up must precede building a bar and tear-down must clear what
 * would dangle.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QEnterEvent>
#include <QFileDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include "CustomUI/Button/IOSSytleSwitchBotton.h"
#include "CustomUI/View/ChildWindow/ChildWindow.h"
#include "CustomUI/View/QeImageView.h"
#include "TestSupport.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/Utilities.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceExportView.h"
#include "ViewController/EnhancedFileViewController/Views/ExportPathComboBoxView.h"
#include "ViewController/EnhancedFileViewController/Views/ExportPathItemView.h"
#include "ViewController/EnhancedFileViewController/Views/ExportPathWindowController.h"
#include "WindowController/AlertWindowController.h"
#include "ZuDizudor/VyTButton.h"

namespace {

// The bar is a child of m_main, which deletes it. Members are destroyed in reverse order, so the
// window and its children go before the temporary folder is removed.
class AutoSaveBar : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a
        // usable folder.
        ASSERT_TRUE(m_dir.isValid());
        m_main.setGeometry(100, 100, 700, 400);
        // Registered before the bar is built. With no dialog or alert open, the tests expect
        // currentSheet() to give back this window.
        Utilities::setMainWindow(&m_main);
        Utilities::setCurrentSheet(nullptr);
        bar = new EnhanceExportView(&m_main);
        bar->setGeometry(20, 200, 400, bar->height());
        m_main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_main));
        // Accepts any folder by default, so results don't depend on the permissions of the
        // machine; a test that needs a refusal installs its own answer.
        ExportPathWindowController::setAccessCheckForTesting([](const QString&) { return true; });
    }
    void TearDown() override
    {
        // The hook is static and may hold a lambda that refers to a test's locals, so it is
        // emptied here.
        ExportPathWindowController::setAccessCheckForTesting({});
        // An alert left on the stack goes before the window it sits on.
        if (auto* alert = qobject_cast<AlertWindowController*>(Utilities::currentSheet()))
            alert->rightButton()->click();
        // Lets pending events, such as deferred deletions, run while the main window is still
        // registered.
        TestSupport::flushEvents();
        Utilities::setMainWindow(nullptr);
        Utilities::setCurrentSheet(nullptr);
    }

    void clickBox() { QTest::mouseClick(bar->comboBox(), Qt::LeftButton, {}, QPoint(10, 10)); }
    ExportPathWindowController* popup() const { return bar->pathSelectWC(); }
    // Needs the pop-up closed at the start, since the click on the box toggles it. Gives null when
    // the current sheet is not a file dialog, so callers assert on the result first.
    QFileDialog* openPicker()
    {
        clickBox();
        QTest::mouseClick(popup()->itemView3(), Qt::LeftButton, {}, QPoint(10, 10));
        return qobject_cast<QFileDialog*>(Utilities::currentSheet());
    }
    QString makeFolder(const QString& name)
    {
        const QString path = m_dir.path() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }
    // Answers the dialog without a user. done() is protected in QFileDialog, so it is invoked by
    // name through the meta-object system; Accepted follows the same path as the dialog's accept
    // button.
    static void choose(QFileDialog* panel, const QString& folder)
    {
        panel->setDirectory(QFileInfo(folder).path());
        panel->selectFile(folder);
        QMetaObject::invokeMethod(panel, "done", Q_ARG(int, QDialog::Accepted));
    }

    QTemporaryDir m_dir;
    QWidget m_main;
    EnhanceExportView* bar = nullptr;
};

} // namespace

TEST_F(AutoSaveBar, SwitchOnAndOff)
{
    EXPECT_FALSE(bar->isAutoExport());
    EXPECT_EQ(bar->height(), 42);
    EXPECT_TRUE(bar->comboBox()->isHidden());
    QTest::mouseClick(bar->switchBtn(), Qt::LeftButton);
    EXPECT_TRUE(bar->isAutoExport());
    EXPECT_TRUE(bar->switchBtn()->isOn());
    EXPECT_EQ(bar->height(), 88);
    EXPECT_FALSE(bar->exportText()->isHidden());
    EXPECT_EQ(bar->exportText()->text(), QStringLiteral("Save to"));
    EXPECT_FALSE(bar->comboBox()->isHidden());
    EXPECT_EQ(bar->selectPathDisplay(), QStringLiteral("Source file location"));
    // The box keeps 12 pixels from the right edge and 10 from the bottom: x is 400 - 12 - 174 =
    // 214 and y is 88 - 10 - 30 = 48.
    EXPECT_EQ(bar->comboBox()->geometry(), QRect(400 - 12 - 174, 88 - 10 - 30, 174, 30));
    bar->setIsAutoExport(false);
    EXPECT_EQ(bar->height(), 42);
    EXPECT_TRUE(bar->exportText()->isHidden());
    EXPECT_TRUE(bar->comboBox()->isHidden());
    EXPECT_FALSE(bar->switchBtn()->isOn());
}

TEST(EnhanceExportView, CaptionFollowsTheTool)
{
    // Function 1 looks at the image page and function 0 at the video page, where 2 gives the
    // colorized caption. The first four rows give the other page the opposite value, so reading
    // the wrong one fails. Function 6 stays "enhanced" even with both pages at 2.
    const struct {
        quint64 function;
        qint64 imagePage, videoPage;
        const char* caption;
    } rows[] = {
        {1, 2, 1, "AutoSave colorized files"}, {0, 1, 2, "AutoSave colorized files"},
        {1, 1, 2, "AutoSave enhanced files"},  {0, 2, 1, "AutoSave enhanced files"},
        {6, 2, 2, "AutoSave enhanced files"},
    };
    for (const auto& row : rows) {
        Utilities::setCurrentFunction(row.function);
        Utilities::setImagePageType(row.imagePage);
        Utilities::setVideoPageType(row.videoPage);
        // Built after the three setters, because the caption is checked straight after
        // construction with no later update.
        EnhanceExportView bar;
        EXPECT_EQ(bar.contentText()->text(), QString::fromLatin1(row.caption)) << row.function;
    }
    // The value is static and would otherwise carry the last row's 6 into later tests.
    Utilities::setCurrentFunction(8);
}

TEST_F(AutoSaveBar, PopupHeightsAndPlace)
{
    bar->setIsAutoExport(true);
    clickBox();
    ASSERT_TRUE(popup()->isOpen());
    EXPECT_TRUE(bar->isShowWindow());
    EXPECT_EQ(bar->arrowImg()->imageName(), QStringLiteral("buyWindow.combox_up"));
    EXPECT_EQ(bar->comboBox()->borderColor().color(), ColorRepair::themeColor().color());
    QWidget* window = popup()->window();
    EXPECT_EQ(window->size(), QSize(174, 64));
    // QRect::bottom() is top + height - 1, so the added 1 gives the real lower edge. The pop-up
    // sits above the box with a 6 pixel gap.
    EXPECT_EQ(window->geometry().bottom() + 1 + 6, bar->comboBox()->mapToGlobal(QPoint(0, 0)).y());
    EXPECT_EQ(window->x(), bar->comboBox()->mapToGlobal(QPoint(0, 0)).x());
    EXPECT_TRUE(popup()->itemView2()->isHidden());
    clickBox();
    EXPECT_FALSE(popup()->isOpen());
    EXPECT_FALSE(bar->isShowWindow());
    EXPECT_EQ(bar->arrowImg()->imageName(), QStringLiteral("buyWindow.combox"));

    popup()->setSelectPath(QStringLiteral("/somewhere"));
    clickBox();
    // The remembered path brings in the middle row: 64 + 30 = 94. The window pointer was taken
    // before closing, so this also relies on the pop-up reusing its window.
    EXPECT_EQ(window->size(), QSize(174, 94));
    // The gap is unchanged, so the extra 30 pixels extend upwards and the box stays uncovered.
    EXPECT_EQ(window->geometry().bottom() + 1 + 6, bar->comboBox()->mapToGlobal(QPoint(0, 0)).y());
    EXPECT_FALSE(popup()->itemView2()->isHidden());
    EXPECT_EQ(popup()->itemView2()->pathInfoText()->text(), QStringLiteral("/somewhere"));
    EXPECT_EQ(popup()->layoutConst(), 30);
}

TEST_F(AutoSaveBar, FolderPickedThenSourceLocation)
{
    bar->setIsAutoExport(true);
    const QString folder = makeFolder("out");
    QFileDialog* panel = openPicker();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    choose(panel, folder);
    EXPECT_EQ(bar->selectPath(), std::optional<QString>(folder));
    EXPECT_EQ(bar->selectPathDisplay(), folder);
    EXPECT_FALSE(popup()->isOpen());
    // The finished dialog must no longer be the current sheet, or the next one would be attached
    // to it.
    EXPECT_EQ(Utilities::currentSheet(), &m_main);

    clickBox();
    EXPECT_EQ(popup()->window()->height(), 94);
    QTest::mouseClick(popup()->itemView1(), Qt::LeftButton, {}, QPoint(10, 10));
    // An empty optional, not an empty string, stands for saving beside the source file.
    EXPECT_EQ(bar->selectPath(), std::nullopt);
    EXPECT_EQ(bar->selectPathDisplay(), QStringLiteral("Source file location"));
    EXPECT_FALSE(popup()->isOpen());
    clickBox();
    EXPECT_TRUE(popup()->itemView2()->isHidden());
    EXPECT_EQ(popup()->window()->height(), 64);
}

TEST_F(AutoSaveBar, RefusedFoldersKeepTheEarlierChoice)
{
    bar->setIsAutoExport(true);
    const QString first = makeFolder("first");
    choose(openPicker(), first);
    ASSERT_EQ(bar->selectPath(), std::optional<QString>(first));

    // Two separate refusals: the first folder exists but the access check says no, the second
    // passes the check but is deleted before the dialog is answered.
    const struct {
        const char* name;
        bool accessible;
        bool removeBeforeAnswer;
        const char* message;
    } rows[] = {
        {"no-permission", false, false,
         "No read and write permissions on the disk. Please select another disk and try again."},
        {"missing", true, true, "Unable to export the file to this path. Please select a valid export path."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ExportPathWindowController::setAccessCheckForTesting([&row](const QString&) { return row.accessible; });
        const QString other = makeFolder(QString::fromLatin1(row.name));
        QFileDialog* panel = openPicker();
        ASSERT_NE(panel, nullptr);
        // The steps of choose() are written out because the folder must vanish after it is
        // selected and before done() runs.
        panel->setDirectory(QFileInfo(other).path());
        panel->selectFile(other);
        if (row.removeBeforeAnswer)
            QDir(other).removeRecursively();
        QMetaObject::invokeMethod(panel, "done", Q_ARG(int, QDialog::Accepted));
        auto* alert = qobject_cast<AlertWindowController*>(Utilities::currentSheet());
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->middleLabel()->text(), QString::fromLatin1(row.message));
        EXPECT_EQ(alert->alertStyle(), 6u);
        EXPECT_TRUE(alert->leftButton()->isHidden());
        alert->rightButton()->click();
        // Lets the alert finish closing before the pop-up and the stored paths are examined.
        TestSupport::flushEvents();
        EXPECT_EQ(bar->selectPath(), std::optional<QString>(first));
        EXPECT_EQ(popup()->selectPath(), std::optional<QString>(first));
        EXPECT_TRUE(popup()->isOpen()) << "the pop-up stays for another choice";
        // Closes the pop-up left open by the refusal; otherwise the next openPicker() would toggle
        // it shut instead of open.
        clickBox();
    }
}

TEST_F(AutoSaveBar, CancelledPickerAndOutsideClickChangeNothing)
{
    bar->setIsAutoExport(true);
    const QString first = makeFolder("kept");
    choose(openPicker(), first);

    QFileDialog* panel = openPicker();
    ASSERT_NE(panel, nullptr);
    panel->reject();
    EXPECT_EQ(Utilities::currentSheet(), &m_main);
    // Cancelling closes the pop-up, unlike a refused folder, which leaves it open.
    EXPECT_FALSE(popup()->isOpen());
    EXPECT_EQ(bar->selectPath(), std::optional<QString>(first));

    clickBox();
    ASSERT_TRUE(popup()->isOpen());
    // This point is clear of both widgets: the bar spans x 20 to 419 from y 200 down, and the 94
    // pixel pop-up covers about x 234 to 407 and y 148 to 241.
    QTest::mouseClick(&m_main, Qt::LeftButton, {}, QPoint(650, 20));
    EXPECT_FALSE(popup()->isOpen());
    EXPECT_FALSE(bar->isShowWindow());
    EXPECT_EQ(bar->selectPath(), std::optional<QString>(first));
    EXPECT_EQ(bar->selectPathDisplay(), first);
    // Closed, further clicks elsewhere report nothing.
    QTest::mouseClick(&m_main, Qt::LeftButton, {}, QPoint(650, 20));
    EXPECT_EQ(bar->selectPath(), std::optional<QString>(first));
}

TEST(ExportPathItemView, HoverAndRoundedCorners)
{
    // On a magenta backing, so a rounded corner shows the backing.
    QWidget backing;
    backing.resize(174, 64);
    backing.setAutoFillBackground(true);
    QPalette p = backing.palette();
    p.setColor(QPalette::Window, Qt::magenta);
    backing.setPalette(p);
    ExportPathItemView top(QRect(0, 0, 174, 32), &backing);
    top.setTopHalfCornerRadius(8);
    ExportPathItemView bottom(QRect(0, 32, 174, 32), &backing);
    bottom.setBottomHalfCornerRadius(8);
    const QColor fill = ColorRepair::buyComboBoxBgColor().color();
    EXPECT_EQ(top.backgroundColor().color(), fill);

    // grab() renders the widget and its children off screen, so the backing need not be shown.
    const QImage shot = backing.grab().toImage();
    EXPECT_EQ(shot.pixelColor(0, 0), QColor(Qt::magenta)) << "top-left corner rounded";
    EXPECT_EQ(shot.pixelColor(173, 0), QColor(Qt::magenta)) << "top-right corner rounded";
    // Rows 31 and 32 are the two sides of the seam between the items. Comparing rgb() ignores
    // alpha and the extra precision QColor keeps per channel.
    EXPECT_EQ(shot.pixelColor(0, 31).rgb(), fill.rgb()) << "the first row's bottom corners are square";
    EXPECT_EQ(shot.pixelColor(0, 32).rgb(), fill.rgb()) << "the last row's top corners are square";
    EXPECT_EQ(shot.pixelColor(0, 63), QColor(Qt::magenta)) << "bottom-left corner rounded";
    EXPECT_EQ(shot.pixelColor(173, 63), QColor(Qt::magenta)) << "bottom-right corner rounded";
    // The outline follows a later resize.
    top.resize(200, 40);
    EXPECT_EQ(top.bezierPath().boundingRect(), QRectF(0, 0, 200, 40));

    int entered = 0;
    top.setMouseEntered([&] { ++entered; });
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // sendEvent() delivers synchronously, so the counter and colour can be checked at once without
    // moving a real pointer.
    QCoreApplication::sendEvent(&top, &enter);
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(top.backgroundColor().color(), ColorRepair::buyComboBoxBgHighlightColor().color());
    // Checks what is painted, not just the stored colour, at a point well away from the rounded
    // corners and above the second item.
    EXPECT_EQ(backing.grab().toImage().pixelColor(80, 16).rgb(), ColorRepair::buyComboBoxBgHighlightColor().color().rgb());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&top, &leave);
    EXPECT_EQ(top.backgroundColor().color(), fill);
}
