#pragma once
// A process-wide count of background blocks not yet released. A block captures what hold()
// returns when it is queued; the count drops when the block, and with it the last copy, is gone,
// so every answer the block queued for the main thread is queued by then. Tests wait for the
// count to reach zero before they look at what late answers did. Any thread.
#include <atomic>
#include <memory>

class BlockCount {
public:
    std::shared_ptr<void> hold()
    {
        ++m_count;
        return std::shared_ptr<void>(nullptr, [this](void*) { --m_count; });
    }
    int value() const { return m_count.load(); }

private:
    std::atomic<int> m_count{0};
};
