/*
 * Checks that the account panel opens and closes on alternate toggle calls, fills its name and
 * email labels from the arguments, and is already hidden when a row's callback runs, by clicking
 * the real row buttons over a shown window and recording the panel's state inside the callback.
 */
#include "WindowController/AccountMenuPanelController.h"

#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace {

TEST(AccountMenuPanelControllerTest, TogglesAndRowsHideBeforeRunningTheirBlock)
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    AccountMenuPanelController controller;
    // Starts as true so that the check after the click fails both when the callback never runs and
    // when it runs with the panel still open.
    bool panelVisibleWhenRun = true;
    int myAccount = 0;
    controller.onMyAccount = [&] {
        ++myAccount;
        panelVisibleWhenRun = controller.isShown();
    };
    controller.toggleRelativeToWindow(&window, nullptr, "Ann Lee", "ann@example.com", "");
    ASSERT_TRUE(controller.isShown());
    EXPECT_EQ(controller.panel()->findChild<QLabel*>("name")->text(), QStringLiteral("Ann Lee"));
    EXPECT_EQ(controller.panel()->findChild<QLabel*>("email")->text(), QStringLiteral("ann@example.com"));

    controller.panel()->findChild<QPushButton*>("myAccountRow")->click();
    EXPECT_EQ(myAccount, 1);
    EXPECT_FALSE(panelVisibleWhenRun);
    EXPECT_FALSE(controller.isShown());

    controller.toggleRelativeToWindow(&window, nullptr, "Ann", "", "");
    EXPECT_TRUE(controller.isShown());
    controller.toggleRelativeToWindow(&window, nullptr, "Ann", "", "");
    EXPECT_FALSE(controller.isShown());
    // A row without a block only hides the panel.
    controller.toggleRelativeToWindow(&window, nullptr, "Ann", "", "");
    controller.panel()->findChild<QPushButton*>("memberCenterRow")->click();
    EXPECT_FALSE(controller.isShown());
}

} // namespace
