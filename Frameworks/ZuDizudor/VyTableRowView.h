#pragma once
// One row's look in a VyTableView: its number, its background colour and, for rows that want one,
// an alternate colour that wins over the background. The table paints each row's cells with
// effectiveColor(). Main thread.
#include <QPointer>
#include <QString>
#include <QWidget>

#include "VyTColor.h"

// Told about the row's own events; every operation is optional.
class VyTableRowViewDelegate
{
public:
    virtual ~VyTableRowViewDelegate() = default;
};

class VyTableRowView : public QWidget {
    Q_OBJECT
public:
    explicit VyTableRowView(QWidget* parent = nullptr);

    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& identifier) { m_identifier = identifier; }
    qint64 row() const { return m_row; }
    void setRow(qint64 row) { m_row = row; }
    VyTColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const VyTColor& color) { m_backgroundColor = color; }
    // An invalid colour means none.
    VyTColor alternateColor() const { return m_alternateColor; }
    void setAlternateColor(const VyTColor& color) { m_alternateColor = color; }
    VyTColor effectiveColor() const;

    VyTableRowViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(VyTableRowViewDelegate* delegate) { m_delegate = delegate; }

private:
    QString m_identifier;
    qint64 m_row = 0;
    VyTColor m_backgroundColor;
    VyTColor m_alternateColor;
    VyTableRowViewDelegate* m_delegate = nullptr; // not owned
};
