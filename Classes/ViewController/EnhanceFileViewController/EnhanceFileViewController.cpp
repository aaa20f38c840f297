#include "ViewController/EnhanceFileViewController/EnhanceFileViewController.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "Utilities/Localization.h"

EnhanceFileViewController::EnhanceFileViewController(QObject* parent)
    : QObject(parent)
{
}

EnhanceFileViewController::~EnhanceFileViewController()
{
    delete m_view.data();
}

void EnhanceFileViewController::setFileType(quint64 fileType)
{
    m_fileType = fileType;
    if (m_placeholderLabel)
        m_placeholderLabel->setText(titleForFileType(m_fileType));
}

QString EnhanceFileViewController::titleForFileType(quint64 fileType)
{
    switch (fileType) {
    case 2:
        return localizedString("Enhance Video Quality");
    case 3:
        return localizedString("Colorize Videos");
    case 4:
        return localizedString("Enhance Photo Quality");
    case 5:
        return localizedString("Colorize Photos");
    default:
        return {};
    }
}

QLabel* EnhanceFileViewController::placeholderLabel() const
{
    return m_placeholderLabel;
}

QWidget* EnhanceFileViewController::view()
{
    if (!m_view)
        loadView();
    return m_view;
}

void EnhanceFileViewController::loadView()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("EnhanceFileViewController"));
    auto* layout = new QVBoxLayout(page);
    m_placeholderLabel = new QLabel(page);
    m_placeholderLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_placeholderLabel);
    m_view = page;
    m_placeholderLabel->setText(titleForFileType(m_fileType));
}

void EnhanceFileViewController::refresh()
{
    ++m_refreshCount;
    if (m_placeholderLabel)
        m_placeholderLabel->setText(titleForFileType(m_fileType));
}
