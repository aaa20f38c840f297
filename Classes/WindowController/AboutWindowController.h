#pragma once
// The About sheet: the application's name, an information line (name, version, build date), the
// rights line and a link to the maker's website. Made anew for every About choice; it deletes
// itself once closed. Main thread only.

#include <QDialog>
#include <QString>

#include <memory>

class QAbstractButton;
class QLabel;
class VyTView;

namespace Ui {
class AboutWindowController;
}

class AboutWindowController : public QDialog {
    Q_OBJECT
public:
    explicit AboutWindowController(QWidget* parent = nullptr);
    ~AboutWindowController() override;

    // Presents the sheet on the top of the sheet stack.
    void beginSheet();
    // Makes the sheet's parent the top of the stack again and ends the sheet with code 1.
    void closeWindow();

    // "<name> <version> Build Date <yyyy-MM-dd>", from the bundle and the executable file.
    static QString informationLine(const QString& executablePath);
    // The rights line of the flavour the site tag picks, for the given copyright year.
    static QString rightsLine(qint64 year);

    // Outlets.
    QLabel* websiteLabel() const;
    QLabel* Name() const;
    QLabel* copyrightLabel() const;
    VyTView* mainView() const;
    QAbstractButton* closeControl() const;

public slots:
    void closeAction();
    // Escape: the same path as the close control.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void windowDidLoad();
    void openWebsite();

    std::unique_ptr<Ui::AboutWindowController> m_ui;
    bool m_presented = false;
    bool m_closing = false;
};
