#pragma once
// The enhancement tools' own settings panel in the page's right-hand box: the model tiles, the
// output sizes with the custom size's place, the mode tiles, the file card, the auto-export
// switch, the start button with its count, and the mask that covers them while a stopped job
// winds down. The video enhancement tool shows its own panel in its place and takes over the
// tiles; the page keeps its outlets to whichever tiles are shown. Main thread.
#include <QWidget>

class EnhanceExportView;
class EnhanceItemView;
class EnhanceModelView;
class EnhanceModeSelectView;
class EnhanceSizeView;
class QLabel;
class VyTButton;

class EnhanceSettingsPanelView : public QWidget
{
    Q_OBJECT

public:
    explicit EnhanceSettingsPanelView(QWidget* parent = nullptr);

    // The model tile (0 to 2) an application's sample file preselects, by its exact base name;
    // -1 for any other file.
    static int sampleModelTile(const QString& baseName);

    QLabel* setupLabel() const { return m_setupLabel; }
    EnhanceModelView* modelTile(int index) const { return m_models[index]; }
    QLabel* pixelLabel() const { return m_pixelLabel; }
    EnhanceSizeView* sizeTile(int index) const { return m_sizes[index]; }
    QWidget* customPixelView() const { return m_customPixelView; }
    QLabel* modeLabel() const { return m_modeLabel; }
    EnhanceModeSelectView* qualityFirstView() const { return m_qualityFirstView; }
    EnhanceModeSelectView* speedFirstView() const { return m_speedFirstView; }
    EnhanceItemView* itemView() const { return m_itemView; }
    EnhanceExportView* autoExportView() const { return m_autoExportView; }
    VyTButton* enhanceExportBtn() const { return m_enhanceExportBtn; }
    QLabel* enhanceCountText() const { return m_enhanceCountText; }
    QWidget* enhanceStopMaskView() const { return m_enhanceStopMaskView; }
    QLabel* enhanceStopText() const { return m_enhanceStopText; }

private:
    void buildModels();
    void buildSizes();
    void buildModes();
    void buildFooter();

    QLabel* m_setupLabel = nullptr;
    EnhanceModelView* m_models[3] = {};
    QLabel* m_pixelLabel = nullptr;
    EnhanceSizeView* m_sizes[3] = {};
    QWidget* m_customPixelView = nullptr;
    QLabel* m_modeLabel = nullptr;
    EnhanceModeSelectView* m_qualityFirstView = nullptr;
    EnhanceModeSelectView* m_speedFirstView = nullptr;
    EnhanceItemView* m_itemView = nullptr;
    EnhanceExportView* m_autoExportView = nullptr;
    VyTButton* m_enhanceExportBtn = nullptr;
    QLabel* m_enhanceCountText = nullptr;
    QWidget* m_enhanceStopMaskView = nullptr;
    QLabel* m_enhanceStopText = nullptr;
};
