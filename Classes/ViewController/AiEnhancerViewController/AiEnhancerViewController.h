#pragma once
// The AI enhancer page, in its least form: four entries (enhance or colorize, video or photo).
// An entry whose model package is installed opens its tool through the entry block; without the
// package it is disabled and says so. The page is also a listener of the package downloads; it
// only counts what it hears. Made once by the home container and kept for the run. Main thread.
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class GeneralProgress;
class QLabel;
class QPushButton;

class AiEnhancerViewController : public QWidget
{
    Q_OBJECT

public:
    // Gets 0 (video) or 1 (photo).
    using EntryAIFunctionBlock = std::function<void(quint64)>;

    explicit AiEnhancerViewController(QWidget* parent = nullptr);
    ~AiEnhancerViewController() override;

    QWidget* view();
    bool isViewLoaded() const { return m_viewLoaded; }

    void setEntryAIFunctionBlock(EntryAIFunctionBlock block) { m_entryAIFunctionBlock = std::move(block); }
    EntryAIFunctionBlock entryAIFunctionBlock() const { return m_entryAIFunctionBlock; }

    // The four features, in the order of the entries.
    enum Feature { EnhanceVideo = 0, ColorizeVideo, EnhancePhoto, ColorizePhoto };
    // Opens the feature's tool when its package is installed; does nothing otherwise.
    void chooseFeature(Feature feature);
    QPushButton* entryButton(Feature feature) const { return m_entries[feature]; }
    // Enables each entry whose package is installed (run whenever the page is shown).
    void refreshEntries();

    // The listener handed to the package downloads; lives as long as the page.
    std::weak_ptr<GeneralProgress> downloadListener() const;
    int downloadProgressCount() const;

protected:
    void viewDidLoad();
    void showEvent(QShowEvent* event) override;

private:
    class DownloadListener;

    bool m_viewLoaded = false;
    EntryAIFunctionBlock m_entryAIFunctionBlock;
    std::array<QPushButton*, 4> m_entries{};
    std::array<QLabel*, 4> m_notes{};
    std::shared_ptr<DownloadListener> m_downloadListener;
};
