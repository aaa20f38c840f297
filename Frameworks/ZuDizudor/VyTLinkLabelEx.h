#pragma once
// The library's link label: a link text field whose links are the anchor ranges of its
// attributed value (formats with an anchor href). A click on a link runs the action handler with
// that link's href. Main thread.

#include "VyTLinkTextField.h"

class VyTLinkLabelEx : public VyTLinkTextField {
    Q_OBJECT
public:
    explicit VyTLinkLabelEx(QWidget* parent = nullptr);

    using ActionHandler = std::function<void(const QString& href)>;
    ActionHandler actionHandler() const { return m_actionHandler; }
    void setActionHandler(ActionHandler handler) { m_actionHandler = std::move(handler); }

    // The text and its formats; the anchor ranges among them become links.
    void setAttributedStringValue(const QString& string, const QList<QTextLayout::FormatRange>& formats);

private:
    ActionHandler m_actionHandler;
};
