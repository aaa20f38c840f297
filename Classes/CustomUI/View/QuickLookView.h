#pragma once
// Our preview view for photos and documents. It looks at a file's content, not its name: images
// (orientation applied, long side at most 2048 px) are drawn, PDFs (also PDF-compatible
// illustrations) are shown page by page, ZIP packages (DOCX, XLSX, EPUB, plain archives) are
// listed from their central directory without inflating or writing anything, and TXT, CSV and
// VCF files show their first 256 KiB as text. Everything else, and every file that fails, gets a
// generic view (icon, name, size, date) built inside the three preview containers below, which is
// what ViewLoadState watches for to tell the owner that the file could not be rendered.
//
// Only regular files are read. Decoding and the PDF open run on the global queue; only the answer
// for the newest item is shown, and an item with no answer within answerLimit() on the Dispatch
// clock goes generic. A new item drops the old content at once. Main thread.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class QPdfDocument;

// The three levels of the generic view, named as the load-state watch expects.
class QLPreviewContainerView : public QWidget {
    Q_OBJECT
public:
    explicit QLPreviewContainerView(QWidget* parent = nullptr);
};

class QLDisplayBundleContainerView : public QWidget {
    Q_OBJECT
public:
    explicit QLDisplayBundleContainerView(QWidget* parent = nullptr);
};

class QLLayerBasedPreviewContainerView : public QWidget {
    Q_OBJECT
public:
    explicit QLLayerBasedPreviewContainerView(QWidget* parent = nullptr);
};

class QuickLookView : public QWidget {
    Q_OBJECT

public:
    enum class ContentKind { None, Loading, Image, Pdf, Package, Text, Generic };

    explicit QuickLookView(QWidget* parent = nullptr);
    ~QuickLookView() override;

    // Shows the file at path (empty: nothing). The previous content goes at once.
    void setPreviewItem(const QString& path);
    QString previewItem() const { return m_path; }

    // When on, closing the window the view sits in ends the preview (see close()).
    void setShouldCloseWithWindow(bool close) { m_shouldCloseWithWindow = close; }
    bool shouldCloseWithWindow() const { return m_shouldCloseWithWindow; }

    // Ends the preview: drops the content and the item; an answer still on its way is ignored.
    void close();

    ContentKind contentKind() const { return m_kind; }
    QWidget* contentWidget() const { return m_content; }

    static constexpr std::chrono::milliseconds answerLimit() { return std::chrono::seconds(5); }
    static constexpr int maximumImageSide = 2048;
    static constexpr int maximumListedEntries = 10000;
    static constexpr qint64 maximumTextBytes = 256 * 1024;

    // Tests: runs on the worker before a file is decoded (to stall a decode on purpose).
    static void setDecodeHookForTesting(std::function<void(const QString& path)> hook);
    // Decodes whose background block has not yet ended, process-wide: once none is left, every
    // answer they made is queued for the main thread (tests wait for that before they look at
    // what a late answer did). Any thread.
    static int decodesUnderWay();

signals:
    // The content for the current item is in place (rendered or generic).
    void contentChanged(QuickLookView::ContentKind kind);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Answer;
    void dropContent();
    void showAnswer(Answer& answer);
    void showGeneric();
    void setContent(QWidget* content, ContentKind kind);

    QString m_path;
    QWidget* m_content = nullptr;
    std::unique_ptr<QPdfDocument> m_document;
    ContentKind m_kind = ContentKind::None;
    std::uint64_t m_generation = 0;
    bool m_shouldCloseWithWindow = true;
    QPointer<QWidget> m_watchedWindow;
};
