#pragma once
// The save-to pop-up of the auto-save bar: "Source file location", the folder chosen last (only
// while there is one) and "Other file path", which opens a folder picker taking only existing
// folders that can be read and written. Every close reports the pop-up's folder (none meaning the
// source file's folder) through windowCloseBlock.
//
// The pop-up is a ChildWindow, 174 wide, 64 high with two rows and 94 with three. While it is
// open a left click outside the path box and outside the pop-up closes it unchanged; while the
// folder picker is up such clicks are the picker's and are left alone. Main thread.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class ChildWindow;
class ExportPathItemView;
class JtEventMonitor;
class QFileDialog;
class QWidget;
class VyTView;

class ExportPathWindowController : public QObject {
    Q_OBJECT
public:
    using CloseBlock = std::function<void(const std::optional<QString>&)>;
    using AccessCheck = std::function<bool(const QString&)>;

    explicit ExportPathWindowController(QObject* parent = nullptr);
    ~ExportPathWindowController() override;

    std::optional<QString> selectPath() const { return m_selectPath; }
    void setSelectPath(const std::optional<QString>& path) { m_selectPath = path; }
    CloseBlock windowCloseBlock() const { return m_windowCloseBlock; }
    void setWindowCloseBlock(CloseBlock block) { m_windowCloseBlock = std::move(block); }
    QWidget* retainView() const { return m_retainView; }
    void setRetainView(QWidget* view) { m_retainView = view; }

    // The pop-up window, loaded (rows, texts, click monitor) on the first call.
    QWidget* window();
    ChildWindow* childWindow() const { return m_childWindow; }
    bool isOpen() const;
    VyTView* containView() const { return m_containView; }
    ExportPathItemView* itemView1() const { return m_itemView1; }
    ExportPathItemView* itemView2() const { return m_itemView2; }
    ExportPathItemView* itemView3() const { return m_itemView3; }
    // The middle row's height: 30 with a folder, else 0.
    int layoutConst() const { return m_layoutConst; }
    // The open folder picker, or null.
    QFileDialog* folderPicker() const;

    // The pop-up's height for the current folder.
    int windowHeight() const { return m_selectPath ? 94 : 64; }
    void refreshPathRows();
    // Shows the pop-up at globalTopLeft above parentWindow.
    void open(QWidget* parentWindow, const QPoint& globalTopLeft);
    // Hides it without reporting.
    void closeWindow();

    // "Readable and writable" for a folder; tests replace it (they may run as root).
    static void setAccessCheckForTesting(AccessCheck check);

private:
    void load();
    void layoutRows();
    void finish(const std::optional<QString>& path);
    void pickFolder();
    void outsideClick(QEvent* event);

    std::optional<QString> m_selectPath;
    CloseBlock m_windowCloseBlock;
    QPointer<QWidget> m_retainView;
    ChildWindow* m_childWindow = nullptr;
    VyTView* m_containView = nullptr;
    ExportPathItemView* m_itemView1 = nullptr;
    ExportPathItemView* m_itemView2 = nullptr;
    ExportPathItemView* m_itemView3 = nullptr;
    int m_layoutConst = 0;
    JtEventMonitor* m_evenMonitor = nullptr;
    QPointer<QObject> m_picker;
};
