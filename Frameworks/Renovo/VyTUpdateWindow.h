#pragma once
// The update framework's window: either a new version with its notes, Download and Later, or a
// plain message with OK. Download opens the release's https address in the browser. Main thread.

#include <QDialog>
#include <QUrl>

class QLabel;
class QPlainTextEdit;
class VyTButton;

class VyTUpdateWindow : public QDialog {
    Q_OBJECT
public:
    // A newer version is available.
    VyTUpdateWindow(const QString& version, const QString& notes, const QUrl& downloadURL, QWidget* parent = nullptr);
    // A message with one button.
    explicit VyTUpdateWindow(const QString& message, QWidget* parent = nullptr);

    bool offersDownload() const { return m_downloadURL.isValid(); }
    QUrl downloadURL() const { return m_downloadURL; }
    QLabel* messageLabel() const { return m_message; }
    QPlainTextEdit* notesView() const { return m_notes; }
    VyTButton* downloadButton() const { return m_download; }
    VyTButton* laterButton() const { return m_later; }

private:
    void build(const QString& message);
    void download();

    QUrl m_downloadURL;
    QLabel* m_message = nullptr;
    QPlainTextEdit* m_notes = nullptr;
    VyTButton* m_download = nullptr;
    VyTButton* m_later = nullptr;
};
