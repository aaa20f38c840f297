#pragma once
// One history record in its row: check box, thumbnail, name, kind, size, and the preview, delete
// and save buttons. The cell decides nothing: each action goes back to the page with the row it
// was last configured for. It is reused for other rows; configure() sets everything anew. Hover
// (bold texts, the preview button shown) follows the pointer over the row. Main thread.
#include <QWidget>

#include <functional>
#include <memory>

class CheckBoxBtn;
class ElidingLabel;
class QLabel;
class RepairedFileModel;
class RepairRecordTooltipBinder;
class VyTButton;

class RepairRecordCellView : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char* identifier = "RepairRecordCellView";
    static constexpr int maxNameWidth = 282;

    explicit RepairRecordCellView(QWidget* parent = nullptr);
    ~RepairRecordCellView() override;

    std::function<void(int row, bool selected)> selectionChanged;
    std::function<void(int row)> previewAction;
    std::function<void(int row)> saveAction;
    std::function<void(int row)> deleteAction;

    int row() const { return m_row; }
    void configure(const std::shared_ptr<RepairedFileModel>& model, int row);
    void applyHoverState(bool hovered);
    bool isHovered() const { return m_hovered; }

    CheckBoxBtn* checkBox() const { return m_checkBox; }
    QLabel* iconView() const { return m_iconView; }
    ElidingLabel* nameLabel() const { return m_nameLabel; }
    QLabel* typeLabel() const { return m_typeLabel; }
    QLabel* sizeLabel() const { return m_sizeLabel; }
    VyTButton* previewButton() const { return m_previewButton; }
    VyTButton* saveButton() const { return m_saveButton; }
    VyTButton* deleteButton() const { return m_deleteButton; }
    RepairRecordTooltipBinder* nameTooltip() const { return m_nameTooltip.get(); }
    RepairRecordTooltipBinder* deleteButtonTooltip() const { return m_deleteButtonTooltip.get(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void buildUI();
    void layoutContent();
    void checkChanged();
    void previewClicked();

    int m_row = 0;
    bool m_hovered = false;
    CheckBoxBtn* m_checkBox = nullptr;
    QLabel* m_iconView = nullptr;
    ElidingLabel* m_nameLabel = nullptr;
    QLabel* m_typeLabel = nullptr;
    QLabel* m_sizeLabel = nullptr;
    VyTButton* m_previewButton = nullptr;
    VyTButton* m_saveButton = nullptr;
    VyTButton* m_deleteButton = nullptr;
    std::unique_ptr<RepairRecordTooltipBinder> m_nameTooltip;
    std::unique_ptr<RepairRecordTooltipBinder> m_deleteButtonTooltip;
};
