#pragma once
// One value that several threads read and write whole (a text, a size, a shared pointer): each
// read is a copy taken under the value's own lock.
#include <mutex>
#include <utility>

template <typename T>
class GuardedValue
{
public:
    GuardedValue() = default;
    explicit GuardedValue(T value) : m_value(std::move(value)) {}

    T get() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void set(T value)
    {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};
