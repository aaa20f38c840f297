#pragma once
// Holds one preview view for photos and documents; the preview window gives it one output after
// another without making it again. The view fills the controller's view. Main thread.
#include <QPointer>
#include <QWidget>

class QuickLookView;

class QLPreviewViewController : public QObject {
    Q_OBJECT

public:
    explicit QLPreviewViewController(QObject* parent = nullptr);
    ~QLPreviewViewController() override;

    // Built on first use.
    QWidget* view();
    QuickLookView* previewView();

private:
    QPointer<QWidget> m_view;
    QuickLookView* m_previewView = nullptr;
};
