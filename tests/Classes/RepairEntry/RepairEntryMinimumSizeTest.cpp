// The home page in the main window at the window's minimum size: every text fits its label.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QTest>

#include "ViewController/RepairEntryViewController/RepairEntryViewController.h"
#include "MainWindowControler.h"
#include "WindowController/TitleBarlessWindow.h"
#include <ZuDizudor/VyTView.h>

namespace {

// Why a label's text does not fit, or empty when it does. A wrapping label may use as many lines
// as its height holds; any other label has one line. Nothing may be cut: no word wider than the
// label, no line below its bottom.
QString misfit(const QLabel* label)
{
    const QRect box = label->contentsRect();
    const QFontMetrics metrics(label->font());
    const QString text = label->text();
    if (label->wordWrap()) {
        const QRect needed = metrics.boundingRect(QRect(0, 0, box.width(), 100000),
                                                  int(label->alignment()) | Qt::TextWordWrap, text);
        if (needed.width() > box.width() || needed.height() > box.height())
            return QStringLiteral("needs %1x%2 in %3x%4")
                .arg(needed.width()).arg(needed.height()).arg(box.width()).arg(box.height());
        return {};
    }
    const int width = metrics.horizontalAdvance(text);
    if (width > box.width() || metrics.height() > box.height())
        return QStringLiteral("needs %1x%2 in %3x%4").arg(width).arg(metrics.height()).arg(box.width()).arg(box.height());
    return {};
}

TEST(RepairEntryMinimumSize, EveryTextFitsItsLabelAtTheWindowsMinimumSize)
{
    MainWindowControler controller;
    TitleBarlessWindow* window = controller.window();
    window->show();
    window->resize(window->minimumSize());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QCoreApplication::processEvents();
    ASSERT_EQ(window->size(), window->minimumSize());

    const QList<RepairEntryViewController*> pages = window->findChildren<RepairEntryViewController*>();
    ASSERT_EQ(pages.size(), 1);
    RepairEntryViewController* page = pages.first();
    ASSERT_TRUE(page->isVisible());

    int checked = 0;
    for (const QLabel* label : page->findChildren<QLabel*>()) {
        if (label->text().isEmpty() || !label->isVisibleTo(page))
            continue;
        ++checked;
        const QString why = misfit(label);
        EXPECT_TRUE(why.isEmpty()) << '"' << label->text().toStdString() << "\": " << why.toStdString();
    }
    // Four titles, four descriptions and three button labels.
    EXPECT_GE(checked, 11);
}

} // namespace
