#pragma once
// The content of the save-format list: one 32 px DropDownOptionCell per item, top to bottom,
// as wide as menuWidth(), the current choice checked. The creator sets the fields before the
// view is first asked for; the view is built in code on that first request. Main thread.

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class QWidget;
class DropDownOptionCell;

class DropDownMenuViewController : public QObject {
    Q_OBJECT
public:
    using Block = std::function<void(const QString& item)>;

    explicit DropDownMenuViewController(QObject* parent = nullptr);
    ~DropDownMenuViewController() override;

    QStringList items;
    QString selectedItem;
    double menuWidth = 100;
    Block onItemClick;

    // Built on first use; owned by the controller unless reparented.
    QWidget* view();
    bool isViewLoaded() const { return !m_view.isNull(); }
    QList<DropDownOptionCell*> cells() const;

private:
    void loadView();

    QPointer<QWidget> m_view;
};
