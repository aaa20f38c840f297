#pragma once
// What the main window's controller asks of the application object (the AppDelegate), without
// knowing it: to keep the controller, and to end the run once the user confirmed. Main thread.
class MainWindowControler;

class ShellApplication
{
public:
    virtual ~ShellApplication();

    virtual void setMainWindowController(MainWindowControler* controller) = 0;
    virtual void terminate() = 0;

    // The application object of the process; null before it exists and after it is gone.
    static ShellApplication* current();
    static void setCurrent(ShellApplication* application);
};
