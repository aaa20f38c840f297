#pragma once
// A drop target for files and folders. While a drag hovers it shows a dashed border with round
// corners, a highlight, a picture and a hint; a drop is walked (folders give the files inside
// them), filtered by the extensions the current tool takes (read from the shell's state at each
// use), and handed to dragDropViewFileList() (accepted) and dragInvalideFileList() (rejected),
// which a subclass provides.
//
// Drags of files are taken with whichever action their source offers: one file asks to copy,
// several paths or a folder to link, and when that is not offered, copy, link or move, in that
// order (the files are only read, never moved). A drag
// over a widget laid on the view (its picture, a button) is taken as over the view once the view
// takes drops for it. While a sheet is open on the main window, drags are refused, which shows
// the forbidden cursor. Main thread.
#include <QColor>
#include <QStringList>
#include <QWidget>

#include <ZuDizudor/VyEdgeInsets.h>
#include <ZuDizudor/VyTColor.h>

class QLabel;

// Told when a drag enters or leaves the view; both optional.
class DragDelegate
{
public:
    virtual ~DragDelegate() = default;
    virtual void draggingEntered() {}
    virtual void draggingExited() {}
};

class DragView : public QWidget {
    Q_OBJECT
public:
    explicit DragView(QWidget* parent = nullptr);
    ~DragView() override;

    // Not owned; the owner clears it before it goes.
    void setDragDelegate(DragDelegate* delegate) { m_dragDelegate = delegate; }
    DragDelegate* dragDelegate() const { return m_dragDelegate; }

    QStringList list() const { return m_list; }
    VyEdgeInsets virtualLineInsets() const { return m_virtualLineInsets; }
    void setVirtualLineInsets(const VyEdgeInsets& insets) { m_virtualLineInsets = insets; update(); }
    // Invalid: a clear fill.
    VyTColor fillColor() const { return m_fillColor; }
    void setFillColor(const VyTColor& color) { m_fillColor = color; update(); }
    bool dragEnter() const { return m_dragEnter; }

    // The dashed border: shown or hidden, and what it is drawn with.
    void addVirtualLine(bool show);
    bool showsVirtualLine() const { return m_showsBorder; }
    // Inside the border: dark blue in the dark appearance, else fillColor (clear when none).
    QColor borderFillColor() const;
    QRectF borderRect() const;
    static constexpr double kBorderWidth = 2;
    static constexpr double kBorderCornerRadius = 10;
    // Qt counts dashes in pen widths: 6 x 2 = 12 points drawn, 12 blank.
    static QList<qreal> borderDashPattern() { return {6, 6}; }

    QLabel* text() const { return m_text; }
    QLabel* image() const { return m_image; }
    // The hint for the current tool and page type, as the drawing sets it.
    void updateHint();

    // The paths with every folder replaced by the files inside it: hidden items skipped, links
    // inside a folder listed as files and not followed, packages (.app, .bundle, .framework,
    // .rtfd folders) neither entered nor listed; duplicates by cleaned path, first seen kept.
    static QStringList getAllFiles(const QStringList& paths);
    // The accepted paths in input order; hands the rejected ones (possibly none) on.
    QStringList filteredFiles(const QStringList& paths);
    virtual QStringList invalidPaths(const QStringList& paths) { return paths; }
    // Whether the current tool and page type take the path's extension.
    static bool acceptsPath(const QString& path, quint64 function, qint64 videoPageType, qint64 imagePageType);
    // Whether a sheet is open over the main window.
    static bool sheetIsOpen();
    // Drags over `widget` (one laid over this view) are handled as drags over this view.
    void takeDropsFor(QWidget* widget);
    // The action answered to a drag of `paths` offering `offered`; IgnoreAction when it offers
    // none of copy, link and move.
    static Qt::DropAction actionFor(const QStringList& paths, Qt::DropActions offered);

protected:
    virtual void dragDropViewFileList(const QStringList&) {}
    virtual void dragInvalideFileList(const QStringList&) {}

    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutHint();
    bool eventFilter(QObject* watched, QEvent* event) override;

    DragDelegate* m_dragDelegate = nullptr;
    QStringList m_list;
    VyEdgeInsets m_virtualLineInsets;
    VyTColor m_fillColor;
    bool m_dragEnter = false;
    bool m_showsBorder = false;
    QLabel* m_text = nullptr;
    QLabel* m_image = nullptr;
};
