#pragma once
// Shared by the history tests: a test clock that lets the main queue run what fell due.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "DispatchClock.h"

namespace RepairHistoryTest {

class ManualTime : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_clock = std::make_shared<ManualClock>();
        DispatchClock::setCurrent(m_clock);
    }
    void TearDown() override { DispatchClock::setCurrent(nullptr); }

    void step(std::chrono::milliseconds d)
    {
        m_clock->advance(d);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    std::shared_ptr<ManualClock> m_clock;
};

} // namespace RepairHistoryTest
