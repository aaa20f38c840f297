#pragma once
// The AI image-expansion page, in its first form: the repair list embeds it over itself for one
// repaired photo and it lists that file's outputs as the images to expand (the advanced repair's
// after an advanced success, else the quick repair's). The title bar's back link
// ("AIExpandBackClickNotification") is answered with "AIExpandBackConfirmNotification" while the
// page is on screen; the repair list then takes it down. The expansion itself comes later.
// Main thread only.
#include <QList>
#include <QWidget>

#include <memory>

#include "NotificationCenter.h"

class FileModel;
class FileViewModel;
class QLabel;
class QListWidget;

class AIExpandViewController : public QWidget
{
    Q_OBJECT

public:
    explicit AIExpandViewController(QWidget* parent = nullptr);
    ~AIExpandViewController() override;

    // Keeps the view model and takes its outputs as the page's images.
    void setDataSource(const std::shared_ptr<FileViewModel>& viewModel);
    std::shared_ptr<FileViewModel> dataSource() const { return m_dataSource; }
    QList<std::shared_ptr<FileModel>> images() const { return m_images; }
    QListWidget* imageList() const { return m_imageList; }

    // The back link was clicked: leaving loses nothing yet, so the page confirms at once.
    void backClicked();

private:
    std::shared_ptr<FileViewModel> m_dataSource;
    QList<std::shared_ptr<FileModel>> m_images;
    QLabel* m_title = nullptr;
    QListWidget* m_imageList = nullptr;
    NotificationCenter::Observer m_backObserver = 0;
};
