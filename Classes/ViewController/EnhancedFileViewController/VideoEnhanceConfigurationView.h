#pragma once
// The settings column of the video enhancement tool: the three model tiles, the three mode rows
// (quality first, speed first, cloud enhancement), the three local output sizes or the four cloud
// presets, the page's auto-export bar, all in one scrolling column, and the page's start button
// in a fixed 73-point bar at the bottom.
//
// The panel is passive. It owns its tiles and rows and keeps the state (selectedMode,
// selectedCloudResolution, isCloudModeAvailable), showing and hiding rows to match; clicks reach
// the page through the tiles' own delegate, and the page calls back. It never owns the auto-export
// bar and the start button: it only re-parents them. After every call: the mode is cloud only
// while cloud is available, exactly the selected mode's row and the selected preset's tile are
// selected, the standard row shows exactly when the mode is not cloud and the cloud grid exactly
// when it is, and the cloud row shows exactly while cloud is available. Main thread.

#include <QList>
#include <QSizeF>
#include <QWidget>

#include <optional>

#include "ViewController/EnhancedFileViewController/VideoEnhanceMode.h"

class EnhanceExportView;
class EnhanceModeSelectView;
class EnhanceModelView;
class EnhanceSelectView;
class EnhanceSizeView;
class QScrollArea;
class VyTButton;

class VideoEnhanceConfigurationView : public QWidget {
    Q_OBJECT
public:
    // Builds the whole panel and takes the two views out of their former parents.
    VideoEnhanceConfigurationView(EnhanceExportView* autoExportView, VyTButton* actionButton, QWidget* parent = nullptr);

    // The three model tiles, top to bottom; the page gives them their model, icon and text.
    QList<EnhanceModelView*> modelViews() const { return m_modelViews; }
    // The three local output-size tiles, left to right; the page gives them their texts.
    QList<EnhanceSizeView*> standardResolutionViews() const { return m_standardResolutionViews; }
    // One tile per preset, in allCases order.
    QList<EnhanceSizeView*> cloudResolutionViews() const { return m_cloudResolutionViews; }
    EnhanceModeSelectView* qualityModeView() const { return m_qualityModeView; }
    EnhanceModeSelectView* speedModeView() const { return m_speedModeView; }
    EnhanceModeSelectView* cloudModeView() const { return m_cloudModeView; }

    VideoEnhanceMode selectedMode() const { return m_selectedMode; }
    VideoEnhanceResolutionPreset selectedCloudResolution() const { return m_selectedCloudResolution; }
    bool isCloudModeAvailable() const { return m_isCloudModeAvailable; }

    // A requested cloud mode becomes quality while cloud is not available. Sets the shell's
    // cloud flag (Utilities::setIsCloudEnhance) to match.
    void setMode(VideoEnhanceMode mode);
    // Forbidding cloud while it is selected falls back to quality; speed and quality stay.
    void setCloudModeAvailable(bool available);
    void selectCloudResolution(VideoEnhanceResolutionPreset preset);
    // The preset whose cloud tile is that very view; none for any other view.
    std::optional<VideoEnhanceResolutionPreset> cloudResolutionPreset(const EnhanceSelectView* view) const;
    // Writes each preset's output size for this source into its cloud tile ("3840x2160", sides
    // cut toward zero). The standard tiles are the page's to fill.
    void updateSourceSize(const QSizeF& size);

    // Views of the layout, read by the page's tests.
    QWidget* standardResolutionRow() const { return m_standardResolutionRow; }
    QWidget* cloudResolutionGrid() const { return m_cloudResolutionGrid; }
    QScrollArea* scrollView() const { return m_scrollView; }
    QWidget* bottomBar() const { return m_bottomBar; }

private:
    void setupLayout(EnhanceExportView* autoExportView, VyTButton* actionButton);
    QWidget* makeContentStack(EnhanceExportView* autoExportView);
    QWidget* makeSection(const QString& title, QWidget* content);
    EnhanceSizeView* makeResolutionView(const QString& title);
    EnhanceModeSelectView* makeModeView(const QString& title, const QString& placeholderImage, bool showsNewBadge);

    QList<EnhanceModelView*> m_modelViews;
    QList<EnhanceSizeView*> m_standardResolutionViews;
    QList<EnhanceSizeView*> m_cloudResolutionViews;
    EnhanceModeSelectView* m_qualityModeView = nullptr;
    EnhanceModeSelectView* m_speedModeView = nullptr;
    EnhanceModeSelectView* m_cloudModeView = nullptr;
    VideoEnhanceMode m_selectedMode = VideoEnhanceMode::quality;
    VideoEnhanceResolutionPreset m_selectedCloudResolution = VideoEnhanceResolutionPreset::scale2;
    bool m_isCloudModeAvailable = true;
    QWidget* m_standardResolutionRow = nullptr;
    QWidget* m_cloudResolutionGrid = nullptr;
    QScrollArea* m_scrollView = nullptr;
    QWidget* m_bottomBar = nullptr;
};
