#pragma once
// Controller of the main window: registers it as the bottom of the sheet stack, styles it, starts
// the crash reporter (whose attachment is the zipped log folder) and owns the quit gate. Every way
// of closing the window or quitting asks isWindowShouldClose(), which answers with a sheet; only
// the sheet's exit choice ends the application. Main thread, except the crash reporter's
// attachment callback.
#include <QObject>
#include <QPointer>

#include "CrashReporter.h"

#include <memory>

class MainViewController;
class ShellServices;
class QWidget;
class TitleBarlessWindow;

class MainWindowControler : public QObject, public CrashReporterDelegate
{
    Q_OBJECT

public:
    // services: what the shell does at quit (the process's shared ones when null); the
    // controller registers with the current ShellApplication, which also ends the run.
    explicit MainWindowControler(std::shared_ptr<ShellServices> services = nullptr, QObject* parent = nullptr);
    ~MainWindowControler() override;

    TitleBarlessWindow* window() const;
    // The content of the window (the main view controller's view); the window takes it.
    void setContentView(QWidget* view);
    // The title bar and the home container, the window's content for the whole run.
    MainViewController* mainViewController() const;

    bool windowShouldClose();
    bool isWindowShouldClose();
    void terminateApplicationAfterConfirmedExit();
    bool popExitProgramAlert();

    QList<CrashReportAttachment> attachmentsForCrashReporter(CrashReporter& reporter) override;
    // The log folder zipped into "log2upload.zip" inside it, holding the folder by its name, as
    // attachment "Log.zip"; one empty attachment on any failure.
    static CrashReportAttachment logArchiveAttachment(const QString& logFolder);

    static bool getIsEnhancedFile();
    static void setIsEnhancedFile(qint64 value);

private:
    void windowDidLoad();

    std::shared_ptr<ShellServices> m_services;
    std::unique_ptr<TitleBarlessWindow> m_window;
    QPointer<MainViewController> m_mainViewController; // owned by the window
};
