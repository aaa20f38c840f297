#pragma once
// A delegate held without ownership. When the delegate is also a QObject its deletion is noticed
// and the reference reads null afterwards; a plain object must outlive the holder, as the
// holder's owner arranges. Main thread.

#include <QObject>
#include <QPointer>

template <class T>
class WeakDelegate {
public:
    T* get() const
    {
        if (m_isObject && !m_object)
            return nullptr;
        return m_delegate;
    }
    void set(T* delegate)
    {
        m_delegate = delegate;
        m_object = dynamic_cast<QObject*>(delegate);
        m_isObject = !m_object.isNull();
    }

private:
    T* m_delegate = nullptr;
    QPointer<QObject> m_object;
    bool m_isObject = false;
};
