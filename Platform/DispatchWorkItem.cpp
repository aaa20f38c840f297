/*
 * Wraps a block so that it runs at most once: perform() and cancel() both swap it out of the item
 * under the mutex, and whichever comes first gets it.
 */
#include "DispatchWorkItem.h"

#include "DispatchQueue.h"

std::shared_ptr<DispatchWorkItem> DispatchWorkItem::create(std::function<void()> block)
{
    return std::shared_ptr<DispatchWorkItem>(new DispatchWorkItem(std::move(block)));
}

DispatchWorkItem::DispatchWorkItem(std::function<void()> block) : m_block(std::move(block)) {}

void DispatchWorkItem::asyncAfter(DispatchQueue& queue, std::chrono::milliseconds delay)
{
    // The lambda keeps the item alive until its turn; cancel() leaves the job scheduled, and
    // perform() then returns early.
    queue.asyncAfter(delay, [item = shared_from_this()] { item->perform(); });
}

void DispatchWorkItem::cancel()
{
    std::function<void()> released;
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        released.swap(m_block);
    }
    // The captures die here, outside the lock.
}

bool DispatchWorkItem::isCancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

void DispatchWorkItem::perform()
{
    std::function<void()> block;
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return;
        block.swap(m_block);
    }
    // Called unlocked, so the block may use its own item, for example isCancelled().
    if (block)
        block();
}
