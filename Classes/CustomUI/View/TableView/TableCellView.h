#pragma once
// One row of the repaired-files table: a thumbnail with a count badge and an advanced-repair mark,
// the file name, a status pill, a tick box, an Export button that takes the pill's place while
// the pointer is over a successful row, and an Advanced Repair button for failed rows. The owner
// fills it for a row and wires the buttons; the cell only toggles the tick and the hover. It holds
// its row weakly: a row whose model is gone reads as fix result 0. Main thread.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class CheckBoxBtn;
class ExportButton;
class LayerImageView;
class NumberBackgroundView;
class ProRepairButton;
class QeImageView;
class QLabel;
class RepairedFileViewModel;
class VyTView;

class TableCellView : public QWidget {
    Q_OBJECT
public:
    using StateChangeBlock = std::function<void(const std::shared_ptr<RepairedFileViewModel>&, CheckBoxBtn*)>;

    static constexpr const char* videoIdentifier = "VideoIdentifier";
    static constexpr const char* photoIdentifier = "PhotoIdentifier";
    static constexpr int rowHeight = 72;

    explicit TableCellView(QWidget* parent = nullptr);
    TableCellView(const QRect& frame, QWidget* parent);

    std::shared_ptr<RepairedFileViewModel> viewModel() const { return m_viewModel.lock(); }
    void setViewModel(const std::shared_ptr<RepairedFileViewModel>& model) { m_viewModel = model; }
    StateChangeBlock stateChangeBlock() const { return m_stateChangeBlock; }
    void setStateChangeBlock(StateChangeBlock block) { m_stateChangeBlock = std::move(block); }

    ExportButton* exportBtn() const { return m_exportBtn; }
    CheckBoxBtn* checkBox() const { return m_checkBox; }
    QLabel* fileNameText() const { return m_fileNameText; }
    QLabel* succeededText() const { return m_succeededText; }
    QWidget* thumbnailContainer() const { return m_thumbnailContainer; }
    LayerImageView* thumbnailBackground() const { return m_thumbnailBackground; }
    LayerImageView* thumbnail() const { return m_thumbnail; }
    LayerImageView* proFixIcon() const { return m_proFixIcon; }
    QeImageView* successIcon() const { return m_successIcon; }
    VyTView* successTextContainer() const { return m_successTextContainer; }
    NumberBackgroundView* numberBackgroundView() const { return m_numberBackgroundView; }
    QLabel* numberText() const { return m_numberText; }
    ProRepairButton* ProBtn() const { return m_proBtn; }
    // Places the advanced-repair button at the right, as wide as its title needs; call after
    // changing the title.
    void layoutProButton();

    // Back to the neutral form before the cell shows another row: pill shown, buttons hidden.
    void prepareForReuse();
    // The tick box's action: ticks an unticked or mixed row, unticks a ticked one.
    void checkBoxClick();
    // The pointer entered or left the row: a successful row swaps its pill for Export.
    void mouseEntered();
    void mouseExited();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    bool isSuccessfulRow() const;

    std::weak_ptr<RepairedFileViewModel> m_viewModel;
    StateChangeBlock m_stateChangeBlock;
    ExportButton* m_exportBtn = nullptr;
    CheckBoxBtn* m_checkBox = nullptr;
    QLabel* m_fileNameText = nullptr;
    QLabel* m_succeededText = nullptr;
    QWidget* m_thumbnailContainer = nullptr;
    LayerImageView* m_thumbnailBackground = nullptr;
    LayerImageView* m_thumbnail = nullptr;
    LayerImageView* m_proFixIcon = nullptr;
    QeImageView* m_successIcon = nullptr;
    VyTView* m_successTextContainer = nullptr;
    NumberBackgroundView* m_numberBackgroundView = nullptr;
    QLabel* m_numberText = nullptr;
    ProRepairButton* m_proBtn = nullptr;
};
