#pragma once
// Views of a cloud run on the test clock: time moves only when a test says so, and every step
// lets the main queue run what fell due.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <memory>

#include "Accessibility.h"
#include "Dispatch.h"

class CloudViewsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_clock = std::make_shared<ManualClock>();
        DispatchClock::setCurrent(m_clock);
        Accessibility::setReduceMotionForTesting(false);
    }
    void TearDown() override
    {
        Accessibility::setReduceMotionForTesting(std::nullopt);
        DispatchClock::setCurrent(nullptr);
    }

    void step(std::chrono::milliseconds d)
    {
        m_clock->advance(d);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    std::shared_ptr<ManualClock> m_clock;
};
