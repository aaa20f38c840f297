#pragma once
// The application's message sheet: an icon picked by a style number, a message (with an optional
// sub-message), a single centred message or a three-line document-repair block, up to two buttons
// and an optional "Don't show again" row.
//
// Made by a factory (not shown) and presented as a SheetWindowController: the right button
// answers 1, the left button -1, the close control, Escape or the window manager's close 0.
// Main thread only.

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

#include "WindowController/SheetWindowController.h"

class AttributedString;
class CheckBoxBtn;
class QAbstractButton;
class QLabel;
class VyTButton;
class VyTView;

namespace Ui {
class AlertWindowController;
}

class AlertWindowController : public SheetWindowController {
    Q_OBJECT
public:
    ~AlertWindowController() override;

    // Factories: the window is loaded and the texts, the right and left titles and last the
    // style are set. An empty button title hides that button.
    static AlertWindowController* alertWithMessage(const QString& message, const QString& rightButtonTitle,
                                                   const QString& leftButtonTitle, quint64 alertStyle);
    static AlertWindowController* alertWithAttributedMessage(const AttributedString& message,
                                                             const QString& rightButtonTitle,
                                                             const QString& leftButtonTitle, quint64 alertStyle);
    static AlertWindowController* alertWithMessage(const QString& message, const QString& subMessage,
                                                   const QString& rightButtonTitle, const QString& leftButtonTitle,
                                                   quint64 alertStyle);
    static AlertWindowController* alertWithMessage(const QString& message, const AttributedString& subMessage,
                                                   const QString& rightButtonTitle, const QString& leftButtonTitle,
                                                   quint64 alertStyle);
    // For long file names: the message shows its whole text as a tool tip and is cut in the middle
    // of its single line.
    static AlertWindowController* alertWithMessage1(const QString& message, const QString& subMessage,
                                                    const QString& rightButtonTitle, const QString& leftButtonTitle,
                                                    quint64 alertStyle);
    static AlertWindowController* alertWithMiddleMessage(const QString& message, const QString& rightBtnTitle,
                                                         const QString& leftBtnTitle, quint64 alertType);
    // Document-repair results (styles 10 and 11). A missing title repeats the message field's
    // text, a missing failure line the sub-message field's; a missing success line is empty.
    // T may be a subclass: the factory makes that kind.
    template <class T = AlertWindowController>
    static T* alertWithDocumentTitle(const std::optional<QString>& title, const std::optional<QString>& successMessage,
                                     const std::optional<QString>& failureMessage, const QString& rightButtonTitle,
                                     const QString& leftButtonTitle, quint64 alertStyle)
    {
        auto* alert = new T();
        alert->setDocumentTexts(title, successMessage, failureMessage);
        alert->finishFactory(rightButtonTitle, leftButtonTitle, alertStyle);
        return alert;
    }

    quint64 alertStyle() const { return m_alertStyle; }
    void setAlertStyle(quint64 style);
    void setRightButtonTitle(const QString& title);
    void setLeftButtonTitle(const QString& title);
    bool showsNoPromptOption() const { return m_showsNoPromptOption; }
    void setShowsNoPromptOption(bool shows);
    bool noPromptChecked() const;

    // The icon image's name ("warning", "inquiry", ...); empty until a style 0 to 11 is set.
    QString iconName() const { return m_iconName; }

    // Outlets.
    QLabel* alertImageView() const;
    QLabel* messageTextField() const;
    VyTButton* rightButton() const;
    VyTButton* leftButton() const;
    QLabel* subTextField() const;
    QLabel* middleLabel() const;
    VyTView* backgroundView() const;
    QLabel* noPromptText() const;
    CheckBoxBtn* noPromptCheckBox() const;
    QWidget* docErrView() const;
    QAbstractButton* closeControl() const;
    // Made on first use of a document style; null before.
    QLabel* docErrTitle() const { return m_docErrTitle; }
    QLabel* docErrLabel() const { return m_docErrLabel; }
    QLabel* docSuccessTitle() const { return m_docSuccessTitle; }

protected:
    AlertWindowController();
    void windowDidLoad();
    void setDocumentTexts(const std::optional<QString>& title, const std::optional<QString>& success,
                          const std::optional<QString>& failure);
    void finishFactory(const QString& rightButtonTitle, const QString& leftButtonTitle, quint64 style);

    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setButtonTitle(VyTButton& button, const QString& title, bool right);
    void updateNoPromptStyle();
    void setupDocumentRepairLabelsIfNeeded();
    void updateDocumentRepairLabelsForStyle(quint64 style);
    void elideMessage();

    std::unique_ptr<Ui::AlertWindowController> m_ui;
    bool m_showsNoPromptOption = false;
    quint64 m_alertStyle = 0;
    QString m_iconName;
    QPointer<QLabel> m_docErrTitle;
    QPointer<QLabel> m_docErrLabel;
    QPointer<QLabel> m_docSuccessTitle;
    std::optional<QString> m_documentTitleText;
    std::optional<QString> m_documentSuccessText;
    std::optional<QString> m_documentFailureText;
    // Set by alertWithMessage1: the message is cut in the middle to one line.
    QString m_middleTruncatedMessage;
};
