#pragma once
// A list that the repair engine and the pages share as one object: every operation takes the
// list's own lock, iteration goes over snapshot(), and `changed` tells observers on the main
// thread (coalesced, queued: it never runs inside a caller's lock). Elements are shared_ptrs
// compared by identity.
#include <QList>
#include <QObject>

#include <atomic>
#include <mutex>
#include <optional>

class SyncListNotifier : public QObject
{
    Q_OBJECT

public:
    SyncListNotifier();

signals:
    void changed();

protected:
    // Posts one `changed` to the main thread unless one is already on its way.
    void notifyChanged();

private:
    std::atomic<bool> m_pending{false};
};

template <typename T>
class SyncList : public SyncListNotifier
{
public:
    QList<T> snapshot() const
    {
        std::lock_guard lock(m_mutex);
        return m_items;
    }
    qsizetype size() const
    {
        std::lock_guard lock(m_mutex);
        return m_items.size();
    }
    bool isEmpty() const { return size() == 0; }
    bool contains(const T& item) const
    {
        std::lock_guard lock(m_mutex);
        return m_items.contains(item);
    }
    qsizetype indexOf(const T& item) const
    {
        std::lock_guard lock(m_mutex);
        return m_items.indexOf(item);
    }
    std::optional<T> at(qsizetype index) const
    {
        std::lock_guard lock(m_mutex);
        if (index < 0 || index >= m_items.size())
            return std::nullopt;
        return m_items.at(index);
    }

    void append(const T& item) { mutate([&] { m_items.append(item); return true; }); }
    void prepend(const T& item) { mutate([&] { m_items.prepend(item); return true; }); }
    // Appends unless the very object is already listed; answers whether it was added.
    bool appendIfAbsent(const T& item)
    {
        return mutate([&] {
            if (m_items.contains(item))
                return false;
            m_items.append(item);
            return true;
        });
    }
    // An index outside the list changes nothing and answers false.
    bool removeAt(qsizetype index)
    {
        return mutate([&] {
            if (index < 0 || index >= m_items.size())
                return false;
            m_items.removeAt(index);
            return true;
        });
    }
    bool removeOne(const T& item) { return mutate([&] { return m_items.removeOne(item); }); }
    void clear()
    {
        mutate([&] {
            const bool had = !m_items.isEmpty();
            m_items.clear();
            return had;
        });
    }
    void replaceAll(const QList<T>& items)
    {
        mutate([&] {
            m_items = items;
            return true;
        });
    }

private:
    template <typename F>
    bool mutate(F&& change)
    {
        bool changedNow = false;
        {
            std::lock_guard lock(m_mutex);
            changedNow = change();
        }
        if (changedNow)
            notifyChanged();
        return changedNow;
    }

    mutable std::mutex m_mutex;
    QList<T> m_items;
};
