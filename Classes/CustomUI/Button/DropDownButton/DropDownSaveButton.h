#pragma once
// A split Save control: a wide "↓ Save" button that reports onMainClick, and a 24 px arrow
// button that opens the list of items below the control with the current choice checked.
// Picking a row makes it selectedItem, reports onSelectedChanged and closes the list; a second
// arrow action or a press outside closes it without a choice (that press opens nothing else).
// Changes of items or selectedItem show the next time the list opens. Main thread.

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QPushButton;
class DropDownMenuViewController;

class DropDownSaveButton : public QWidget {
    Q_OBJECT
public:
    explicit DropDownSaveButton(QWidget* parent);
    DropDownSaveButton(const QRect& frame, QWidget* parent);
    ~DropDownSaveButton() override;

    QStringList items{QStringLiteral("JPG"), QStringLiteral("PNG"), QStringLiteral("WEBP"), QStringLiteral("Original")};
    QString selectedItem = QStringLiteral("PNG");
    std::function<void()> onMainClick;
    // The owner may delete the control from here.
    std::function<void(const QString& item)> onSelectedChanged;

    void mainButtonAction();
    // Opens the list, or closes it when it is shown.
    void showMenu();

    QPushButton* mainButton() const { return m_mainButton; }
    QPushButton* arrowButton() const { return m_arrowButton; }
    // The list shown last (null once a pick closed it); its controller, while it exists.
    QWidget* popover() const { return m_popover; }
    DropDownMenuViewController* menuController() const;
    bool isMenuShown() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setupUI();
    void closePopover();

    QPushButton* m_mainButton = nullptr;
    QPushButton* m_arrowButton = nullptr;
    QPointer<QWidget> m_popover;
    QPointer<DropDownMenuViewController> m_controller;
};
