#pragma once
// The older AI feature page of the photo and video sub-home, enhance or colorize, in its least
// form: it knows its kind (2 video enhance, 3 video colorize, 4 photo enhance, 5 photo colorize)
// and its owner, and shows one line naming the feature. The kind and the owner (held weakly)
// are set before the view is first asked for.
//
// A view controller: view() builds the page on its first call (owned by the controller unless
// reparented). Main thread.

#include <QObject>
#include <QPointer>

class QLabel;
class QWidget;

class EnhanceFileViewController : public QObject {
    Q_OBJECT
public:
    explicit EnhanceFileViewController(QObject* parent = nullptr);
    ~EnhanceFileViewController() override;

    quint64 fileType() const { return m_fileType; }
    void setFileType(quint64 fileType);
    QObject* delegate() const { return m_delegate; }
    void setDelegate(QObject* delegate) { m_delegate = delegate; }

    QWidget* view();
    bool isViewLoaded() const { return !m_view.isNull(); }
    QLabel* placeholderLabel() const;

    // Refreshes the result image view; for now the placeholder line.
    void refresh();
    int refreshCount() const { return m_refreshCount; }

    // The feature's title for a kind ("Enhance Photo Quality", ...); empty for other kinds.
    static QString titleForFileType(quint64 fileType);

private:
    void loadView();

    quint64 m_fileType = 0;
    QPointer<QObject> m_delegate;
    QPointer<QWidget> m_view;
    QPointer<QLabel> m_placeholderLabel;
    int m_refreshCount = 0;
};
