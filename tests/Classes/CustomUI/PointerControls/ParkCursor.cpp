// Every test starts with the pointer parked far from the windows it shows, so a window that
// opens under a pointer left there by an earlier test gets no hover of its own.
#include <gtest/gtest.h>

#include <QCursor>
#include <QPoint>

namespace {

class ParkCursor : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { QCursor::setPos(QPoint(1900, 1900)); }
};

const bool s_registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ParkCursor);
    return true;
}();

} // namespace
