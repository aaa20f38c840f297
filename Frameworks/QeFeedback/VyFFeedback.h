#pragma once
// The feedback framework's entry points: the feedback window and the upload of one file.

#include <QPointer>
#include <QString>

#include <functional>

class VyFFeedbackWindow;

class VyFFeedback {
public:
    VyFFeedback() = delete;

    // Results of uploadLargeFile() besides 0 (accepted) and an HTTP status (refused).
    static constexpr int uploadNoServer = -1;      // no usable server configured, or the network failed
    static constexpr int uploadUnreadableFile = -2;
    static constexpr int uploadOnMainThread = -3;  // refused: it would freeze the interface
    static constexpr int uploadStalled = -4;       // nothing moved for the stall limit

    // Shows the one feedback window, making it on first use; main thread. The window is the
    // feedback window's own library's (VyFFeedbackWindow.cpp), which installs it when loaded;
    // without it nothing is shown.
    static void show();
    // The window shown now, or null.
    static VyFFeedbackWindow* currentWindow();
    static void setWindowPresenter(std::function<void()> presenter);

    // Sends one file as a multipart POST to the server's "/upload", streaming it from disk, and
    // blocks the calling worker until the server answers or nothing moves for the stall limit.
    // Answers 0 when the server accepted it (2xx). With removeFile the file is removed after it
    // was accepted. Never call it on the main thread.
    static int uploadLargeFile(const QString& filePath, const QString& subcatalog, const QString& name,
                               const QString& email, const QString& productID, bool removeFile);
};
