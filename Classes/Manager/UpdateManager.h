#pragma once
// Styles and starts the update framework: once automatically after launch and again whenever the
// user asks. Each check replaces the previous one (dropping it aborts its request). When the build
// configures no update server, no check is made: a check the user asked for says that this
// version has none, the automatic one says nothing. Main thread.

#include <memory>

class VyTUpdateManager;

class UpdateManager {
public:
    UpdateManager();
    ~UpdateManager();
    UpdateManager(const UpdateManager&) = delete;
    UpdateManager& operator=(const UpdateManager&) = delete;

    // automatic: true for the check after launch, false when the user chose the menu item;
    // handed to the update framework unchanged. False, with no check made, when the build
    // configures no update server (the caller tells the user so).
    bool startCheckUpdate(bool automatic);
    // The framework's manager of the latest check, or null before the first.
    VyTUpdateManager* update() const { return m_update.get(); }

private:
    std::unique_ptr<VyTUpdateManager> m_update;
};
