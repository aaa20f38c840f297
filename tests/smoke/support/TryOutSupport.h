// Helpers shared by the try-outs: programs run by hand under a display (tests/support/with-xvfb) that drive the
// real windows as a new user would, with real clicks and keys, and grab the screen on the way.
#pragma once

#include "Bundle.h"
#include "Model/ModelHttpHelper.h"
#include "Paths.h"
#include "ServerPort.h"
#include "TestPaths.h"
#include "UserDefaults.h"
#include "ViewController/AiEnhancerViewController/AiEnhancerViewController.h"
#include "ViewController/HomeViewController/HomeViewController.h"
#include "ViewController/MainViewController/MainViewController.h"
#include "CustomUI/View/NavigationItemView.h"
#include "ViewController/NavigationViewController/NavigationViewController.h"
#include "WindowController/AlertWindowController.h"
#include "MainWindowControler.h"
#include "WindowController/TitleBarlessWindow.h"

#include <ZoDuzeDod/VyLog.h>
#include <ZuDizudor/VyTButton.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <cstdio>
#include <functional>

namespace TryOut {

// A try-out's folders once its application exists: the build's bundle, and the private folder and
// the logs inside the try-out's own home (made the user's home with TestSupport::usePrivateHome
// before the application started).
inline void useFolders(const QString& home)
{
    Bundle::setRootDirectory(QString::fromUtf8(mqBuildRoot()));
    Paths::setPrivateRootForTesting(QDir(home).filePath(QStringLiteral("private")));
    VyLog::shared().setLogPathForTesting(QDir(home).filePath(QStringLiteral("Logs")));
}

// The engine as the application has it once launched: unpacked into the data folder, its server
// on a port of its own (other engines may run on this machine).
inline bool prepareEngine()
{
    UserDefaults::standard().setValue(QStringLiteral("AIEngineServerAddress"), QString::number(TestSupport::serverPort()));
    return ModelHttpHelper::unzipQezirozazev();
}

// Where grabScreen saves; set once from the command line.
inline QString& outputFolder()
{
    static QString folder;
    return folder;
}

// Runs the event loop until done() holds or ms pass. No event loop runs above a try-out's own
// waits, so deletions asked for on the way happen here.
inline bool waitFor(const std::function<bool()>& done, int ms = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

// settleMs lets the last change paint first; a short one catches a state that passes quickly.
inline void grabScreen(const QString& name, int settleMs = 500)
{
    waitFor([] { return false; }, settleMs);
    const QString path = outputFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
    const bool ok = QGuiApplication::primaryScreen()->grabWindow(0).save(path);
    std::printf("%s %s\n", ok ? "grabbed" : "could not grab", qPrintable(path));
    std::fflush(stdout);
}

inline int fail(const char* step)
{
    std::printf("FAILED: %s\n", step);
    std::fflush(stdout);
    return 1;
}

inline void step(const QString& text)
{
    std::printf("  %s\n", qPrintable(text));
    std::fflush(stdout);
}

// The visible top-level window of type T, if any.
template <typename T>
T* shown()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* w = qobject_cast<T*>(widget); w && w->isVisible())
            return w;
    }
    return nullptr;
}

inline void click(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Shows a top-level window, waits up to ms until the display has it on screen, then lets its first
// layout paint. False when it never came up.
inline bool showWindow(QWidget* window, int ms = 60000)
{
    window->show();
    const bool exposed = waitFor([window] { return window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed(); }, ms);
    waitFor([] { return false; }, 500);
    return exposed;
}

// The application's own main window as a new user first sees it: the window controller's window
// at the top left of a 1440 x 900 screen, its home page and the sidebar's AI Enhancer entry
// (null when the window lacks them).
struct MainWindow
{
    TitleBarlessWindow* window = nullptr;
    HomeViewController* home = nullptr;
    NavigationItemView* aiEntry = nullptr;
};

inline MainWindow openMainWindow(MainWindowControler& controller)
{
    MainWindow main;
    main.window = controller.window();
    main.window->move(0, 0);
    main.window->resize(1440, 900);
    showWindow(main.window, 3000);
    main.home = controller.mainViewController()->homeViewController();
    auto* sidebar = main.window->findChild<NavigationViewController*>();
    main.aiEntry = sidebar ? sidebar->itemWithType(1) : nullptr;
    return main;
}

// A click on the sidebar's AI Enhancer entry; true once its hub shows.
inline bool openAIEnhancer(const MainWindow& main)
{
    click(main.aiEntry);
    return waitFor([&main] { return main.home->aiEnhancerViewController()->isVisible(); }, 5000);
}

// The files under folder and its sub-folders, sorted.
inline QStringList filesIn(const QString& folder)
{
    QStringList files;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files << it.next();
    files.sort();
    return files;
}

// Pastes a path into the file or folder dialog on screen, grabs it and confirms it. Pasted whole:
// typed key by key, the completer's suggestions would be mixed into the path.
inline bool pickInDialog(const QString& path, const QString& grabName = {})
{
    if (!waitFor([] { return shown<QFileDialog>() != nullptr; }, 10000))
        return false;
    QFileDialog* dialog = shown<QFileDialog>();
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name)
        return false;
    name->setFocus();
    name->setText(path);
    grabScreen(grabName.isEmpty() ? QStringLiteral("dialog-%1").arg(QFileInfo(path).fileName().replace(' ', '-')) : grabName);
    QTest::keyClick(name, Qt::Key_Return);
    return waitFor([] { return shown<QFileDialog>() == nullptr; }, 10000);
}

inline QString alertText(AlertWindowController* alert)
{
    const QString message = alert->messageTextField()->text();
    return message.isEmpty() ? alert->middleLabel()->text() : message + QStringLiteral(" / ") + alert->middleLabel()->text();
}

// Answers every alert on screen with its right-hand button, saying what each one read.
inline void closeAlerts()
{
    while (AlertWindowController* alert = shown<AlertWindowController>()) {
        step(QStringLiteral("alert: %1").arg(alertText(alert)));
        click(alert->rightButton());
        QApplication::processEvents();
    }
}

// A bundle root like the built one (its programs, libraries and resources linked), its
// information dictionary with key set to value.
inline bool makeBundleWithInfo(const QString& root, const QString& key, const QString& value)
{
    const QString real = Bundle::rootDirectory();
    QDir().mkpath(root + QStringLiteral("/share/mendquill"));
    for (const char* dir : {"bin", "libexec", "lib"}) {
        if (QFileInfo::exists(real + QLatin1Char('/') + QLatin1String(dir)))
            QFile::link(real + QLatin1Char('/') + QLatin1String(dir), root + QLatin1Char('/') + QLatin1String(dir));
    }
    const QDir share(real + QStringLiteral("/share/mendquill"));
    for (const QString& entry : share.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (entry != QLatin1String("Info.json"))
            QFile::link(share.filePath(entry), root + QStringLiteral("/share/mendquill/") + entry);
    }
    QVariantMap info = Bundle::infoDictionary();
    info.insert(key, value);
    QFile file(root + QStringLiteral("/share/mendquill/Info.json"));
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(QJsonObject::fromVariantMap(info)).toJson()) > 0;
}

} // namespace TryOut
