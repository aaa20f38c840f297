#pragma once
// The auto-save bar of the enhancement workspace: a switch "AutoSave enhanced files" (or
// "...colorized files" in the colorization tools, chosen once when built) and, while it is on, a
// "Save to" row whose path box opens the save-to pop-up. Off the bar is 42 high, on 88 (its fixed
// height). selectPath empty means the source file's folder. Nothing is stored beyond the bar's
// life. Main thread.

#include <QPointer>
#include <QString>

#include <optional>

#include <ZuDizudor/VyTView.h>

class ExportPathComboBoxView;
class ExportPathWindowController;
class IOSSytleSwitchBotton;
class QLabel;
class QeImageView;

class EnhanceExportView : public VyTView {
    Q_OBJECT
public:
    explicit EnhanceExportView(QWidget* parent = nullptr);
    EnhanceExportView(const QRect& frame, QWidget* parent);

    bool isAutoExport() const { return m_isAutoExport; }
    void setIsAutoExport(bool on);
    std::optional<QString> selectPath() const { return m_selectPath; }
    bool isShowWindow() const { return m_isShowWindow; }
    void switchBtnClick();

    QLabel* contentText() const { return m_contentText; }
    IOSSytleSwitchBotton* switchBtn() const { return m_switchBtn; }
    QLabel* exportText() const { return m_exportText; }
    ExportPathComboBoxView* comboBox() const { return m_comboBox; }
    QLabel* selectPathText() const { return m_selectPathText; }
    QeImageView* arrowImg() const { return m_arrowImg; }
    ExportPathWindowController* pathSelectWC() const { return m_pathSelectWC; }
    // The full text of the path box (the label shows it cut in the middle).
    QString selectPathDisplay() const { return m_selectPathDisplay; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupUI();
    void setupComboBox();
    void layoutBar();
    void togglePopup();
    void popupClosed(const std::optional<QString>& path);
    void showPath(const QString& text);

    bool m_isAutoExport = false;
    bool m_isShowWindow = false;
    std::optional<QString> m_selectPath;
    QString m_selectPathDisplay;
    QLabel* m_contentText = nullptr;
    IOSSytleSwitchBotton* m_switchBtn = nullptr;
    QLabel* m_exportText = nullptr;
    ExportPathComboBoxView* m_comboBox = nullptr;
    QLabel* m_selectPathText = nullptr;
    QeImageView* m_arrowImg = nullptr;
    ExportPathWindowController* m_pathSelectWC = nullptr;
};
