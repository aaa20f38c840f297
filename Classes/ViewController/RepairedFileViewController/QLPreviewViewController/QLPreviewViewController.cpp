/*
 * Builds a plain host widget with one QuickLookView inside it on the first call of view() or
 * previewView(). The preview's close() has to come before the host is deleted, because the host
 * owns the preview as a child and takes it along.
 */
#include "ViewController/RepairedFileViewController/QLPreviewViewController/QLPreviewViewController.h"

#include <QVBoxLayout>

#include "CustomUI/View/QuickLookView.h"

QLPreviewViewController::QLPreviewViewController(QObject* parent) : QObject(parent) {}

QLPreviewViewController::~QLPreviewViewController()
{
    if (m_previewView)
        m_previewView->close();
    delete m_view;
}

QWidget* QLPreviewViewController::view()
{
    if (!m_view) {
        m_view = new QWidget;
        m_view->setObjectName(QStringLiteral("QLPreviewViewController"));
        auto* layout = new QVBoxLayout(m_view);
        layout->setContentsMargins(0, 0, 0, 0);
        m_previewView = new QuickLookView(m_view);
        m_previewView->setObjectName(QStringLiteral("previewView"));
        m_previewView->resize(480, 270);
        // One view shows output after output, so the window's closing must not end it.
        m_previewView->setShouldCloseWithWindow(false);
        layout->addWidget(m_previewView);
    }
    return m_view;
}

QuickLookView* QLPreviewViewController::previewView()
{
    // Called for its side effect: it builds m_previewView on first use, so the pointer returned
    // below is set.
    view();
    return m_previewView;
}
