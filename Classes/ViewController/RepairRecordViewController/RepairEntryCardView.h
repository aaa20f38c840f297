#pragma once
// One card of the history's repair-entry panel: a picture and a title for one repair kind. The
// pointer over it swaps in the "_hover" picture, a tinted background and a semibold title; a
// press calls selectedAction with the card's kind. Main thread.
#include <QString>

#include <functional>

#include "CustomUI/View/TrackingAreaView.h"
#include "Model/RepairFileType.h"

class QLabel;

class RepairEntryCardView : public TrackingAreaView
{
    Q_OBJECT

public:
    static constexpr int cardWidth = 198;
    static constexpr int cardHeight = 222;

    RepairEntryCardView(RepairFileType type, const QString& title, const QString& imageName,
                        bool isHighlighted = false, QWidget* parent = nullptr);

    std::function<void(RepairFileType)> selectedAction;
    RepairFileType repairType() const { return m_repairType; }
    bool isHighlighted() const { return m_isHighlighted; }
    // The picture shown now.
    QString shownImageName() const;
    QLabel* titleLabel() const { return m_titleLabel; }

private:
    void buildUI(const QString& title);
    void updateStatus();

    RepairFileType m_repairType;
    QString m_imageName;
    bool m_isHighlighted = false;
    QLabel* m_iconView = nullptr;
    QLabel* m_titleLabel = nullptr;
};
