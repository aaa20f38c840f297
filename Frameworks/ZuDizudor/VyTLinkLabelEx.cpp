#include "VyTLinkLabelEx.h"

VyTLinkLabelEx::VyTLinkLabelEx(QWidget* parent)
    : VyTLinkTextField(parent)
{
    connect(this, &VyTLinkTextField::linkClicked, this, [this](const QString& href) {
        // The handler may replace the text (and the handler) of this label.
        if (const ActionHandler run = m_actionHandler)
            run(href);
    });
}

void VyTLinkLabelEx::setAttributedStringValue(const QString& string, const QList<QTextLayout::FormatRange>& formats)
{
    VyTLinkTextField::setAttributedStringValue(string, formats);
    setUseDefaultLinkAttribute(true);
}
