/*
 * Builds a page on the first call of view() and sends files into the import through its drop zone,
 * started by the add button, a sample button or a drop. A page type picks the texts and pictures
 * from a table, and may be set before or after the page exists. When an import-finished
 * notification concerns the page's tool, the drop zone's container is hidden and a workspace is
 * placed in the page. The child widgets exist only once loadView has run, so methods that can be
 * called earlier test for them or for the page first.
 */
#include "ViewController/EnhanceFileViewController/EnhanceFileViewController.h"

#include <QWidget>

#include "CustomUI/Button/VyTButtonCustom.h"
#include "CustomUI/View/QeImageView.h"
#include "Manager/GA/GABuriedManager.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"
#include "ViewController/AddFileViewController/ImportFailurePresenter.h"
#include "ViewController/AIEnhanceAddFileViewController/AIEnhanceAddFileViewController.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"
#include "WindowController/ImportWindowController.h"
#include "ViewController/AddFileViewController/AddFileImportFlow.h"
#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTLinkTextField.h>
#include <ZuDizudor/VyTView.h>

namespace {

// One row of texts and pictures per page type. The strings are keys: addTitle goes through
// localizedString, logo and samples are image names.
struct OlderPage
{
    const char* logo;
    const char* samples; // the sample images' stem, "_1" to "_3" follow
    const char* addTitle;
};

// Page types 2 to 5.
const OlderPage kPages[4] = {
    {"Logo_videoEnhance", "VideoEnhanceTest", "Add/Drag Video"},
    {"Logo_videoColor", "VideoColorTest", "Add/Drag Video"},
    {"Logo_ImageEnhance", "ImageEnhanceTest", "Add/Drag Photo"},
    {"Logo_ImageColor", "ImageColorTest", "Add/Drag Photo"},
};

// The range is tested before 2 is subtracted, so the index stays within the four rows: type 4
// gives kPages[2], the photo enhance row. Other types answer null, which the caller must handle.
const OlderPage* pageFor(quint64 fileType)
{
    return fileType >= 2 && fileType <= 5 ? &kPages[fileType - 2] : nullptr;
}

// In the page's coordinates, while the next two frames are in the container's. Both of those
// centre on x = 440, half of the container's 880: 240 + 400 / 2 and 408 + 64 / 2.
constexpr QRect kContainerFrame(40, 24, 880, 440);
constexpr QRect kIconFrame(240, 40, 400, 200);
constexpr QRect kLogoFrame(408, 92, 64, 64);

} // namespace

EnhanceFileViewController::EnhanceFileViewController(QObject* parent)
    : QObject(parent)
{
}

// The observer and the delegate link go before the page is deleted, so the drop zone holds no
// pointer to this controller while it is torn down. Without a loaded page there is no drop zone to
// unlink.
EnhanceFileViewController::~EnhanceFileViewController()
{
    NotificationCenter::defaultCenter().removeObserver(m_importObserver);
    if (m_addFileView)
        m_addFileView->setFileDelegate(nullptr);
    delete m_view.data();
}

// Before the page is built the type is only stored; loadView applies it at its end.
void EnhanceFileViewController::setFileType(quint64 fileType)
{
    m_fileType = fileType;
    if (m_view)
        applyFileType();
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

EnhancedFileViewController* EnhanceFileViewController::enhancedFileViewController() const
{
    return m_enhancedFileViewController;
}

QWidget* EnhanceFileViewController::view()
{
    if (!m_view)
        loadView();
    return m_view;
}

// The container's geometry is set before the drop zone copies its rect, and all widgets are made
// before applyFileType writes to them.
void EnhanceFileViewController::loadView()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("EnhanceFileViewController"));
    m_view = page;

    m_addFileContainer = new VyTView(page);
    m_addFileContainer->setObjectName(QStringLiteral("addFileContainer"));
    m_addFileContainer->setBackgroundColor(VyTColor(QColor::fromRgbF(0.957f, 0.976f, 1.0f)));
    m_addFileContainer->setCornerRadius(12);
    m_addFileContainer->setGeometry(kContainerFrame);
    m_addFileIcon = new QeImageView(kIconFrame, m_addFileContainer);
    m_addFileIcon->setObjectName(QStringLiteral("addFileIcon"));
    m_addFileIcon->setImageName(QStringLiteral("DottedLine"));
    m_addIconImage = new QeImageView(kLogoFrame, m_addFileContainer);
    m_addIconImage->setObjectName(QStringLiteral("addIconImage"));

    // The drop zone lies under the dotted frame and the logo, over the whole container.
    m_addFileView = new AddFileView(m_addFileContainer);
    AddFileImportFlow::attach(m_addFileView);
    m_addFileView->setObjectName(QStringLiteral("addFileView"));
    m_addFileView->setFileDelegate(this);
    m_addFileView->setGeometry(m_addFileContainer->rect());
    m_addFileView->setVirtualLineInsets(VyEdgeInsets{64, 24, 24, 24});
    // Qt stacks later siblings on top, so without this the drop zone would cover the frame and the
    // logo made before it. The add button is created afterwards and so lies above it.
    m_addFileView->lower();

    m_addButton = new VyTButton(m_addFileContainer);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    VyTButtonCustom::setUIGradient(*m_addButton);
    // This text stays for page types outside 2 to 5; applyFileType replaces it for the others.
    m_addButton->setText(localizedString("Add"));
    m_addButton->setGeometry(340, 176, 200, 44);
    connect(m_addButton, &QAbstractButton::clicked, this, [this] { addAction(); });

    m_addFileText = new VyTLinkTextField(page);
    m_addFileText->setObjectName(QStringLiteral("addFileText"));
    // QRect::bottom() is y + height - 1, here 463, so the text starts at y = 483 and the sample
    // buttons below it at y = 515.
    m_addFileText->setGeometry(kContainerFrame.x(), kContainerFrame.bottom() + 20, 400, 22);
    QTextCharFormat faint;
    faint.setForeground(QColor::fromRgbF(0, 0, 0, 0.36f));
    const QString started = localizedString("Get started with our samples.");
    // The range's length comes from the localized string, so the faint colour covers a translation
    // of whatever length.
    m_addFileText->setAttributedStringValue(started, {{0, int(started.size()), faint}});

    for (int i = 0; i < 3; ++i) {
        auto* button = new VyTButton(page);
        button->setObjectName(QStringLiteral("testSampleBtn_%1").arg(i + 1));
        button->setProperty("tag", i + 1);
        // A step of 124 for a width of 112 leaves 12 between buttons: they start at x = 40, 164
        // and 288.
        button->setGeometry(kContainerFrame.x() + i * 124, kContainerFrame.bottom() + 52, 112, 64);
        // i is captured by value, because the loop variable is gone by the time a button is
        // clicked. Samples count from 1.
        connect(button, &QAbstractButton::clicked, this, [this, i] { testImageAction(i + 1); });
        m_sampleButtons[i] = button;
    }

    // The handler holds a weak pointer, so a call that comes after the controller is gone does
    // nothing.
    QPointer<EnhanceFileViewController> self = this;
    m_importObserver = NotificationCenter::defaultCenter().addObserver(
        kImportEnhanceFileFinishedNotification, [self](const QString&, const QVariantMap&, const void*) {
            if (self)
                self->importFileFinished();
        });
    // The files its imports could not add, with the reasons.
    new ImportFailurePresenter(page);
    applyFileType();
}

// The drop zone is given the type even when the table has no row for it; the texts and pictures
// then stay as they were.
void EnhanceFileViewController::applyFileType()
{
    const OlderPage* texts = pageFor(m_fileType);
    m_addFileView->setFileType(m_fileType);
    if (!texts)
        return;
    m_addButton->setText(localizedString(texts->addTitle));
    m_addIconImage->setImageName(QString::fromLatin1(texts->logo));
    for (int i = 0; i < 3; ++i) {
        // Type 5 gives "ImageColorTest_1" to "ImageColorTest_3". The name is also kept on the
        // button as a property.
        const QString name = QStringLiteral("%1_%2").arg(QString::fromLatin1(texts->samples)).arg(i + 1);
        m_sampleButtons[i]->setButtonStateImages({imageNamed(name)});
        m_sampleButtons[i]->setProperty("imageName", name);
    }
}

void EnhanceFileViewController::addAction()
{
    if (m_addFileView)
        m_addFileView->addFile();
}

// Values other than 1 and 2 count as sample 3, so 0 or 7 also load the third. The same corrected
// number goes to the import and to the statistics.
void EnhanceFileViewController::testImageAction(int index)
{
    if (!m_addFileView)
        return;
    const int sample = index == 1 || index == 2 ? index : 3;
    m_addFileView->addFileTestEnhanceImage(m_fileType, quint64(sample));
    GABuriedManager::defaultManager().demoFileClickedGA(qint64(m_fileType), sample);
}

// Only the first flag matters; false leaves the container visible. Nothing in this class shows the
// container again once it is hidden.
void EnhanceFileViewController::isGetFileInfo(bool added, bool)
{
    if (added && m_addFileContainer)
        m_addFileContainer->hide();
}

void EnhanceFileViewController::importFileFinished()
{
    // The notification carries no data this page reads, so the tool is checked by page type. An
    // existing workspace blocks a second one, but as the pointer is weak, a later import can place
    // a new one after the workspace was destroyed. The page itself is needed as the place to put
    // it.
    if (!AIEnhanceAddFileViewController::belongsToCurrentTool(m_fileType) || m_enhancedFileViewController || !m_view)
        return;
    // Hidden here as well, since isGetFileInfo may not have hidden it before the import finished.
    m_addFileContainer->hide();
    m_enhancedFileViewController = AIEnhanceAddFileViewController::placeWorkspace(m_view, m_fileType);
    m_enhancedFileViewController->refreshIKImageView();
}

void EnhanceFileViewController::refresh()
{
    if (m_enhancedFileViewController)
        m_enhancedFileViewController->refreshIKImageView();
}
