// Shows every enhancement option view in one window "Enhance Views" and, in gallery mode, saves
// screen shots (the screen is grabbed, so the card's sample movie shows) of the whole window and
// of each view, light and dark: the card mid-sample, the split view mid-drag, the chooser at
// 1002 x 564 and the save-to pop-up open.
//
//   EnhanceViewsGallery --gallery <folder>   saves the PNGs and exits (0 when all were written)
//   EnhanceViewsGallery --trial <file>       stays up for a driven trial, writing its state (JSON)
//                                            to <file> five times a second
// Run under an X server (Xvfb); made for tests/smoke/enhance-views-*.sh.
#include "MediaFixtures.h"
#include "Utilities/Utilities.h"
#include "ViewController/EnhancedFileViewController/ImageSizeSelect/ImageSizeSelectViewController.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceBgCircleView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceExportView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceImageSplitView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceItemView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceModelSpecifyView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceModelView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhancePreviewBar.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSizeView.h"
#include "ViewController/EnhancedFileViewController/Views/ExportPathComboBoxView.h"
#include "ViewController/EnhancedFileViewController/Views/ExportPathWindowController.h"
#include "ViewController/EnhancedFileViewController/Views/SamplePlayerView.h"
#include "CustomUI/View/TrackingAreaView.h"
#include "CustomUI/Button/IOSSytleSwitchBotton.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

// Plays the workspace's part for the views: it holds them, receives their selection calls and
// keeps the choices consistent. The window is the Qt parent of the views built with new and
// deletes them, so the raw pointers here own nothing. They stay null until build() has run, which
// state() and the hover callbacks rely on.
struct Gallery : EnhanceSelectDelegate, ImageSizeSelectViewDelege {
    QWidget window;
    QList<EnhanceModelView*> chips;
    QList<EnhanceSizeView*> sizes;
    QList<EnhanceModeSelectView*> modes;
    ImageSizeSelectViewController chooser;
    EnhanceItemView* item = nullptr;
    EnhanceModelSpecifyView* card = nullptr;
    EnhanceImageSplitView* split = nullptr;
    EnhancePreviewBar* bar = nullptr;
    EnhanceExportView* autoSave = nullptr;
    // Stays empty when the sample movie could not be written; hovering a chip then shows the
    // card's player without setting a path.
    QUrl sample;

    // Clears the selection of the group's other members and leaves that of view itself alone. A
    // view from another group changes nothing and gives false, so the caller can offer the same
    // view to one group after another.
    template <class T>
    static bool deselectOthers(const QList<T*>& group, EnhanceSelectView* view)
    {
        if (!group.contains(static_cast<T*>(view)))
            return false;
        for (T* other : group) {
            if (other != view)
                other->setIsSelected(false);
        }
        return true;
    }
    void didSelectView(EnhanceSelectView* view) override
    {
        // The workspace's part: one chosen tile per group.
        deselectOthers(chips, view);
        deselectOthers(modes, view);
        // A preset and the custom size exclude each other, so only a size tile resets the chooser.
        // Choosing 2x, for example, deselects 1x and 4x and clears the chooser, while choosing a
        // chip or a mode leaves the size alone.
        if (deselectOthers(sizes, view))
            chooser.updateNoSelectedUI();
    }
    // The other half of that rule: once the custom size is chosen no preset may stay selected.
    // Chips and modes are separate choices and keep theirs.
    void didSelectCustomSize() override
    {
        for (EnhanceSizeView* s : sizes)
            s->setIsSelected(false);
    }
    // Moves the keyboard focus to the window itself, which takes it away from a chooser field that
    // has it.
    void makeFirstController() override { window.setFocus(); }

    void build()
    {
        window.setWindowTitle(QStringLiteral("Enhance Views"));
        window.resize(1240, 820);
        window.setAutoFillBackground(true);
        Utilities::setMainWindow(&window);
        for (int i = 0; i < 4; ++i) {
            auto* chip = new EnhanceModelView(QRect(20 + i * 180, 20, 170, 40), &window);
            chip->setModelType(quint64(i));
            chip->setDelegate(this);
            // The card does not exist yet at this point. That works because the callback reads the
            // member when the pointer enters, after build() has returned, and not when it is
            // stored here. The same goes for sample.
            chip->setMouseEntered([this, i] {
                card->setModelType(quint64(i));
                if (!sample.isEmpty())
                    card->setVideoPath(sample);
                card->showEnhancePlayerView();
            });
            chip->setMouseExited([this] { card->showEnhanceImg(); });
            chips << chip;
        }
        const char* sizeTitles[] = {"1x", "2x", "4x"};
        for (int i = 0; i < 3; ++i) {
            auto* tile = new EnhanceSizeView(QRect(20 + i * 110, 80, 100, 56), &window);
            auto* title = new QLabel(QString::fromLatin1(sizeTitles[i]), tile);
            title->setGeometry(10, 6, 80, 20);
            // The third tile is 4x and not 3x, hence the special case: the lines read 1920 x 1080,
            // 3840 x 2160 and 7680 x 4320.
            auto* line = new QLabel(QStringLiteral("%1 x %2").arg(1920 * (i == 2 ? 4 : i + 1)).arg(1080 * (i == 2 ? 4 : i + 1)), tile);
            line->setGeometry(10, 28, 90, 20);
            tile->setTitleLabel(title);
            tile->setSizeLabel(line);
            tile->setDelegate(this);
            sizes << tile;
        }
        const char* modeTitles[] = {"Quality first", "Speed first"};
        for (int i = 0; i < 2; ++i) {
            auto* tile = new EnhanceModeSelectView(QRect(360 + i * 150, 80, 140, 40), &window);
            auto* title = new QLabel(QString::fromLatin1(modeTitles[i]), tile);
            title->setGeometry(12, 10, 120, 20);
            tile->setTitleLabel(title);
            tile->setDelegate(this);
            modes << tile;
        }
        // Selected by hand so that both groups start with exactly one choice, which
        // didSelectView() then preserves.
        chips[0]->setIsSelected(true);
        modes[0]->setIsSelected(true);

        chooser.setMinWidth(400);
        chooser.setMaxWidth(30000);
        chooser.setDelege(this);
        // The chooser is a controller and not a widget, so its view has to be put into the window
        // explicitly.
        chooser.view()->setParent(&window);
        chooser.view()->setGeometry(20, 150, 240, 64);
        chooser.ssetSelectItem(nullptr, QSizeF(1920, 1080));

        item = new EnhanceItemView(QRect(280, 150, 116, 80), &window);
        item->setImage(imageOf(QColor(120, 170, 220)));
        item->setPixelStr(QStringLiteral("2x"));
        new EnhanceBgCircleView(&window);
        // No pointer to the circle is kept, so it is looked up among the window's children; it was
        // created just above, so the list is not empty and first() is valid.
        window.findChildren<EnhanceBgCircleView*>().first()->setGeometry(420, 140, 160, 160);

        bar = new EnhancePreviewBar(QRect(20, 320, 400, 30), &window);
        bar->setTrackColor(QColor(200, 205, 215));
        bar->setValue(0.35);

        autoSave = new EnhanceExportView(&window);
        // The height is the view's own, because it depends on whether auto-save is on; a fixed
        // number here would be wrong for one of the two states.
        autoSave->setGeometry(20, 380, 420, autoSave->height());
        autoSave->setBackgroundColor(QColor(128, 128, 128, 40));
        autoSave->setCornerRadius(8);

        split = new EnhanceImageSplitView(QRect(460, 300, 760, 500), &window);
        // Both pictures have the same size and shapes and differ only in colour, so the two sides
        // line up wherever the divider stands.
        split->setOverlayImage(photo(false));
        split->setBackgroundImage(photo(true));

        card = new EnhanceModelSpecifyView(&window);
        // The card overlaps the other children of the window and has to stay above them to be seen
        // whole.
        card->raise();
    }

    static QImage imageOf(const QColor& c)
    {
        QImage image(112, 76, QImage::Format_RGB32);
        image.fill(c);
        return image;
    }
    static QImage photo(bool after)
    {
        QImage image(1200, 800, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient g(0, 0, 1200, 800);
        g.setColorAt(0, after ? QColor(90, 170, 240) : QColor(120, 130, 140));
        g.setColorAt(1, after ? QColor(250, 200, 80) : QColor(170, 160, 140));
        p.fillRect(image.rect(), g);
        p.setBrush(after ? QColor(40, 140, 60) : QColor(90, 100, 90));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRect(300, 350, 600, 500));
        return image;
    }

    QJsonObject state() const
    {
        QJsonObject o;
        // Remains -1 when no chip is selected. If several were, the highest index would be
        // reported.
        int chosen = -1;
        for (int i = 0; i < chips.size(); ++i) {
            if (chips[i]->isSelected())
                chosen = i;
        }
        o[QStringLiteral("chip")] = chosen;
        o[QStringLiteral("dividerPosition")] = split->dividerPosition();
        o[QStringLiteral("mouseEventPosition")] = split->mouseEventPosition();
        o[QStringLiteral("width")] = chooser.widthEditView()->text();
        o[QStringLiteral("height")] = chooser.heighEditView()->text();
        o[QStringLiteral("customChosen")] = chooser.isSelected();
        o[QStringLiteral("autoSave")] = autoSave->isAutoExport();
        // A path that was never chosen is written as an empty string, so the key is present in
        // either case.
        o[QStringLiteral("selectPath")] = autoSave->selectPath().value_or(QString());
        o[QStringLiteral("popupOpen")] = autoSave->pathSelectWC()->isOpen();
        return o;
    }
};

// Evaluates pred at least once, even with ms at 0, and handles events between checks so that the
// views keep painting and playing. With a pred that stays false it serves as a pause.
bool waitFor(const std::function<bool()>& pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return pred();
}

// Sets the same four roles in both directions, so going back to light undoes dark completely;
// other roles carry over from the current palette. Nothing is repainted here: that happens in the
// next wait.
void setDark(bool dark)
{
    QPalette p = QApplication::palette();
    p.setColor(QPalette::Window, dark ? QColor(30, 31, 34) : QColor(240, 240, 240));
    p.setColor(QPalette::WindowText, dark ? QColor(230, 230, 230) : QColor(20, 20, 20));
    p.setColor(QPalette::Base, dark ? QColor(45, 46, 50) : QColor(255, 255, 255));
    p.setColor(QPalette::Text, dark ? QColor(230, 230, 230) : QColor(20, 20, 20));
    QApplication::setPalette(p);
}

// Maps the corner through all parents, so it serves nested views as well as windows. The result
// fits a grab of the whole screen, where the crops are taken.
QRect globalRect(const QWidget* w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

} // namespace

int main(int argc, char** argv)
{
    // Qt Multimedia reads this variable when it loads its backend, so it has to be set before any
    // player exists.
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    QApplication app(argc, argv);
    QString galleryDir;
    QString trialFile;
    // Stops one short of the end, so a flag without a value after it is ignored. When both flags
    // are given, --trial wins because it is tested first.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--gallery") == 0)
            galleryDir = QString::fromLocal8Bit(argv[i + 1]);
        if (std::strcmp(argv[i], "--trial") == 0)
            trialFile = QString::fromLocal8Bit(argv[i + 1]);
    }

    // Declared before the gallery and therefore destroyed after it, so the sample file is still
    // there for as long as a player may have it open.
    QTemporaryDir temp;
    Gallery g;
    const QString samplePath = temp.path() + QStringLiteral("/sample.mp4");
    MediaFixtures::VideoSpec recipe;
    recipe.width = 360;
    recipe.height = 244;
    recipe.durationSeconds = 3;
    recipe.frames = 30;
    if (MediaFixtures::writeMp4(samplePath, recipe))
        g.sample = QUrl::fromLocalFile(samplePath);
    g.build();
    g.window.move(40, 40);
    g.window.show();
    waitFor([&] { return g.window.isVisible(); }, 5000);

    if (!trialFile.isEmpty()) {
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            // The state goes to a side file first and takes the real name once complete, so the
            // reader never meets half a JSON text. QFile::rename() does not overwrite, hence the
            // remove(); for a moment between the two there is no file, which a reader has to allow
            // for.
            QFile f(trialFile + QStringLiteral(".part"));
            if (f.open(QIODevice::WriteOnly)) {
                f.write(QJsonDocument(g.state()).toJson(QJsonDocument::Compact));
                f.close();
                QFile::remove(trialFile);
                f.rename(trialFile);
            }
        });
        timer.start(200);
        // Where things are, for the driver (window coordinates).
        std::printf("chip1 %d %d\n", g.chips[1]->x() + 60, g.chips[1]->y() + 20);
        // The y is the middle of the view's height of 500, so this prints 460 550 760; the driver
        // can work out drag positions from the left edge and the width.
        std::printf("split %d %d %d\n", g.split->x(), g.split->y() + 250, g.split->width());
        // Adds one level of offsets, from field to chooser view to window, which holds as long as
        // the field is a direct child of that view.
        std::printf("width %d %d\n", g.chooser.view()->x() + g.chooser.widthEditView()->x() + 10,
                    g.chooser.view()->y() + g.chooser.widthEditView()->y() + 8);
        std::printf("switch %d %d\n", g.autoSave->x() + g.autoSave->switchBtn()->x() + 15,
                    g.autoSave->y() + g.autoSave->switchBtn()->y() + 8);
        // The path box once the bar is on (88 high), and the pop-up's last row above it.
        const int boxX = g.autoSave->x() + g.autoSave->width() - 12 - 174;
        // Uses the 88 of the opened bar because auto-save is still off here and height() would
        // give the closed one. With the bar at (20, 380) and 420 wide, the box starts at (254,
        // 428), so the two lines read box 294 443 and other 294 406.
        const int boxY = g.autoSave->y() + 88 - 10 - 30;
        std::printf("box %d %d\n", boxX + 40, boxY + 15);
        std::printf("other %d %d\n", boxX + 40, boxY - 6 - 16);
        // Output to a pipe is buffered in blocks and exec() does not return while the trial lasts;
        // without the flush the driver would wait for positions that never arrive.
        std::fflush(stdout);
        return app.exec();
    }

    QDir().mkpath(galleryDir);
    int written = 0;
    int expected = 0;
    for (bool dark : {false, true}) {
        setDark(dark);
        const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        // The state of the shots: custom size typed, auto-save on with its pop-up open, the
        // divider mid-drag, the card playing its sample.
        g.chooser.updateSelectedUI();
        // Both fields are emptied first, so the dark pass starts from the same state as the light
        // one. The 1001 lies within the limits of 400 and 30000 set in build(), and at 1920:1080
        // it corresponds to a height of about 563.
        g.chooser.widthEditView()->setText(QString());
        g.chooser.heighEditView()->setText(QString());
        g.chooser.setWidthEndValue(QStringLiteral("1001"));
        g.autoSave->setIsAutoExport(true);
        // Laid out again after the switch, since the bar needs more height once auto-save is on.
        g.autoSave->setGeometry(20, 380, 420, g.autoSave->height());
        // Presses at x 500 and moves to 330 at mid-height, with no release, so the split view is
        // still in its drag when the screen is grabbed. The move names no changed button but
        // reports the left one as held, as Qt does for a real drag.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(500, 250), g.split->mapToGlobal(QPointF(500, 250)),
                          Qt::LeftButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(g.split, &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(330, 250), g.split->mapToGlobal(QPointF(330, 250)), Qt::NoButton,
                         Qt::LeftButton, {});
        QCoreApplication::sendEvent(g.split, &move);
        // Opened after the drag: a press anywhere else closes the pop-up, as it should.
        if (!g.autoSave->isShowWindow())
            g.autoSave->comboBox()->mouseDown()();
        g.card->setModelType(3);
        g.card->setVideoPath(g.sample);
        g.card->showEnhancePlayerView();
        // The counter is compared with its value here and not with zero, so frames counted in an
        // earlier pass cannot satisfy the wait. At least nine new ones are needed; the sample has
        // 30 frames in 3 s, so that takes about a second once playback runs.
        const int frames = g.card->playerView()->frameCount();
        // The first run on a new home also builds the media framework's plug-in cache.
        waitFor([&] { return g.card->playerView()->frameCount() > frames + 8; }, 30000);
        waitFor([] { return false; }, 300);

        QScreen* screen = g.window.screen();
        // One grab serves all the crops, so they show the same instant. Cropping by global
        // coordinates needs a screen at the origin with one pixel per unit, and large enough to
        // hold the window.
        const QPixmap shot = screen->grabWindow(0);
        // A pair of corners spans a whole row: the chips run from x 20 to 729, which gives a crop
        // of 710 x 40. The pop-up is a separate window, so its area is joined to that of the bar.
        const struct {
            const char* name;
            QRect rect;
        } parts[] = {
            {"window", QRect(g.window.mapToGlobal(QPoint(0, 0)), g.window.size())},
            {"card", globalRect(g.card)},
            {"split", globalRect(g.split)},
            {"chooser", globalRect(g.chooser.view())},
            {"autosave-popup", globalRect(g.autoSave).united(globalRect(g.autoSave->pathSelectWC()->window()))},
            {"chips", QRect(globalRect(g.chips[0]).topLeft(), globalRect(g.chips[3]).bottomRight())},
            {"tiles", QRect(globalRect(g.sizes[0]).topLeft(), globalRect(g.modes[1]).bottomRight())},
            {"thumbnail", globalRect(g.item)},
            {"preview-bar", globalRect(g.bar)},
        };
        for (const auto& part : parts) {
            ++expected;
            const QString path = galleryDir + QLatin1Char('/') + QLatin1String(part.name) + suffix + QStringLiteral(".png");
            // A path is printed only when its file was saved; a failure shows as a missing line
            // and as a gap between written and expected.
            if (shot.copy(part.rect).save(path)) {
                ++written;
                std::printf("%s\n", qPrintable(path));
            }
        }
        QWidget* popup = g.autoSave->pathSelectWC()->window();
        std::printf("card frames shown: %d, player visible: %d; pop-up visible %d at %d,%d %dx%d\n",
                    g.card->playerView()->frameCount(), int(g.card->playerView()->isVisible()), int(popup->isVisible()),
                    popup->x(), popup->y(), popup->width(), popup->height());
        g.card->showEnhanceImg();
        // mouseDown() returns the stored handler and the second pair of parentheses calls it, as a
        // click on the box would. This closes the pop-up, so the next pass opens it afresh after
        // its own drag.
        g.autoSave->comboBox()->mouseDown()();
    }
    // Nine parts in two palettes make 18 files; a single one missing gives exit code 1.
    return written == expected ? 0 : 1;
}
