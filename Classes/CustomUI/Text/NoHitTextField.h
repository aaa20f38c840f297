#pragma once
// A text label that never takes the pointer: clicks and hover reach whatever lies behind it.
// Main thread.

#include <QLabel>

class NoHitTextField : public QLabel {
    Q_OBJECT
public:
    explicit NoHitTextField(QWidget* parent = nullptr);
    NoHitTextField(const QString& text, QWidget* parent);
};
