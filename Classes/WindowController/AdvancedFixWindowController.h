#pragma once
// The advanced-repair sample sheet: asks for an intact file of the damaged file's format (the
// sample), by a drop on its drop area or through a one-file open dialog, and hands the accepted
// path to its caller; it repairs nothing itself. A selection page and, for photos and videos, a
// how-to page reached through the explanation link. A sample that is the damaged file itself is
// refused with a warning. Start ends the sheet with 1 and delivers the path once; the close
// control, Escape and the window manager's close end it with 0 and deliver nothing.
//
// AdvancedSampleWindowController is the small explanation sheet with a close button.
// Main thread.
#include "WindowController/SheetWindowController.h"

#include <QRect>
#include <QString>

#include <functional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QWidget;
class TrackingAreaView;
class VyTButton;
class VyTLinkLabelEx;
class VyTView;

class AdvancedFixWindowController : public SheetWindowController {
    Q_OBJECT
public:
    enum class Kind { Video, Photo, Document, Audio };
    using PathHandler = std::function<void(const QString& samplePath)>;

    AdvancedFixWindowController();
    ~AdvancedFixWindowController() override;

    // The kind whose texts the sheet shows for a tool number (1 photo, 0 video, 6 document,
    // anything else audio).
    static Kind kindForFunction(quint64 function);
    // The only extension a sample of this damaged file may have: "mxf" for an "rsv" recording,
    // else the damaged file's own extension as written (empty for none).
    static QString allowedSampleType(const QString& damagedPath);
    // Whether a sample path passes the drop rule for this damaged file: the same extension in
    // any letter case ("mxf" for "rsv"), and no extension when the damaged file has none.
    static bool sampleTypeMatches(const QString& damagedPath, const QString& samplePath);
    // The one-file open dialog for a sample of this damaged file, window-modal on the sheet and
    // made the current sheet until it ends. chosen gets a path that passes the drop rule (a typed
    // name of another type counts as cancelled), and only while the sheet exists.
    static void openSamplePanel(QWidget* sheet, const QString& damagedPath,
                                std::function<void(const QString& samplePath)> chosen);
    // Whether two paths name the same file (canonical paths where the files exist).
    static bool isSameFile(const QString& a, const QString& b);

    // Sets the damaged file, tells the drop areas on screen ("transportPath"), loads the texts
    // and presents the sheet. handler gets the sample once when the sheet is started.
    void beginSheet(const QString& path, PathHandler handler);

    QString sourcePath() const { return m_sourcePath; }
    QString oldPath() const { return m_oldPath; }
    QString refFilePath() const { return m_refFilePath; }
    void setRefFilePath(const QString& path);
    QRect selectContainerFrame() const { return m_selectContainerFrame; }

    // Takes a chosen sample (from a drop or the dialog) and compares it with the damaged file.
    void chooseSample(const QString& path);

    // Outlets.
    QWidget* selectContainer() const { return m_selectContainer; }
    QWidget* courseContainer() const { return m_courseContainer; }
    QLabel* titleText() const { return m_titleText; }
    VyTLinkLabelEx* hyperLinkText() const { return m_hyperLinkText; }
    QLabel* selectViewImg() const { return m_selectViewImg; }
    TrackingAreaView* selectFileTrack() const { return m_selectFileTrack; }
    VyTView* boxView() const { return m_boxView; }
    QLineEdit* selectFilePath() const { return m_selectFilePath; }
    VyTButton* browerBtn() const { return m_browerBtn; }
    QLabel* warningLabel() const { return m_warningLabel; }
    VyTButton* startBtn() const { return m_startBtn; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QList<QLabel*> methodTitleLabels() const { return m_methodTitles; }
    QList<QLabel*> methodSubLabels() const { return m_methodSubs; }
    VyTButton* nextBtn() const { return m_nextBtn; }
    QAbstractButton* closeControl() const { return m_closeControl; }
    QWidget* currentPage() const;

public slots:
    void addFileAction();
    void stratAction();
    void sheetCloseAction();
    void labelAction();
    void nextBtnAction();
    // Escape: the close control's path.
    void reject() override;

private:
    void fitExplanationHeight();
    void windowDidLoad();
    void setKindTexts(Kind kind);
    void showPage(QWidget* page, const QRect& pageFrame);
    void showWarningIfSame();
    void mouseEnteredDropArea();
    void mouseExitedDropArea();

    QString m_sourcePath;
    QString m_oldPath;
    QString m_refFilePath;
    QRect m_selectContainerFrame;

    QWidget* m_selectContainer = nullptr;
    QWidget* m_courseContainer = nullptr;
    QLabel* m_titleText = nullptr;
    VyTLinkLabelEx* m_hyperLinkText = nullptr;
    QLabel* m_selectViewImg = nullptr;
    TrackingAreaView* m_selectFileTrack = nullptr;
    VyTView* m_boxView = nullptr;
    QLineEdit* m_selectFilePath = nullptr;
    VyTButton* m_browerBtn = nullptr;
    QLabel* m_warningLabel = nullptr;
    VyTButton* m_startBtn = nullptr;
    QLabel* m_titleLabel = nullptr;
    QList<QLabel*> m_methodTitles;
    QList<QLabel*> m_methodSubs;
    VyTButton* m_nextBtn = nullptr;
    QAbstractButton* m_closeControl = nullptr;
};

class AdvancedSampleWindowController : public SheetWindowController {
    Q_OBJECT
public:
    AdvancedSampleWindowController();
    // Presents the explanation; its close control ends it with 1.
    void beginSheet();
    QAbstractButton* closeControl() const { return m_closeControl; }

public slots:
    void sampleCloseAction();

private:
    QAbstractButton* m_closeControl = nullptr;
};
