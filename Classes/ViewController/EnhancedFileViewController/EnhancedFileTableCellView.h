#pragma once
// The cell of one file in the workspace's file table: the file's thumbnail with its output-size
// text on a dark backing, the chosen model's icon, a check box and a delete button that shows
// only while the pointer is over the cell ("hideDeleteBtnNotification" hides it in every cell).
// The page fills it for a row and sets its tag; the buttons report the tag they were given.
// Main thread.
#include <QSizeF>
#include <QWidget>

#include "NotificationCenter.h"

class CheckBoxBtn;
class LayerImageView;
class QLabel;
class VyTButton;
class VyTView;

class EnhancedFileTableCellView : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char* identifier = "EnhancedFileCellView";

    explicit EnhancedFileTableCellView(QWidget* parent = nullptr);
    ~EnhancedFileTableCellView() override;

    CheckBoxBtn* checkBox() const { return m_checkBox; }
    LayerImageView* previewIcon() const { return m_previewIcon; }
    VyTView* infoView() const { return m_infoView; }
    LayerImageView* modelImage() const { return m_modelImage; }
    QLabel* CurrentSize() const { return m_currentSize; }
    // Stored for the owner; the cell does not use it.
    QSizeF size() const { return m_size; }
    void setSize(const QSizeF& size) { m_size = size; }
    VyTButton* imageDeleteBtn() const { return m_imageDeleteBtn; }

    // The row the buttons report.
    qint64 tag() const { return m_tag; }
    void setTag(qint64 tag) { m_tag = tag; }

signals:
    // The check box was clicked: its state now, 1 on.
    void checkBoxAction(qint64 tag, int state);
    void deleteAction(qint64 tag);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutViews();

    NotificationCenter::Observer m_hideObserver = 0;
    CheckBoxBtn* m_checkBox = nullptr;
    LayerImageView* m_previewIcon = nullptr;
    VyTView* m_infoView = nullptr;
    LayerImageView* m_modelImage = nullptr;
    QLabel* m_currentSize = nullptr;
    QSizeF m_size;
    VyTButton* m_imageDeleteBtn = nullptr;
    qint64 m_tag = 0;
};
