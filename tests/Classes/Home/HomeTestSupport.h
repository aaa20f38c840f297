/*
 * Lets a home test drive a real main controller on the process-wide repair engine, with navigation
 * state, sheet pointer and event log as the other shared state. The fixture first resets that
 * state, then builds and shows the controller and drops whatever its start-up recorded, so a test
 * sees only what it caused. Tests reach the container through home(), answer questions through
 * topAlert() and run queued main-thread work with flush(). Tear-down goes the other way: alerts,
 * observer, engine, and then the controller.
 */
#pragma once
// Shared set-up of the home tests: the title bar's controller with the home container in a shown
// top-level widget (the bottom of the sheet stack), a clean repair engine and navigation state,
// and a recorder of the title bar notifications.
#include <gtest/gtest.h>

#include <QApplication>
#include <QList>
#include <QVariant>

#include <QLabel>

#include <QeDataAnalysis/VyGALogManager.h>
#include <ZuDizudor/VySelectView.h>
#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTLinkTextField.h>
#include <ZuDizudor/VyTView.h>

#include "Dispatch.h"
#include "Manager/RepairFileManager.h"
#include "Model/FileModel.h"
#include "Model/RepairedFileModel.h"
#include "NotificationCenter.h"
#include "TestSupport.h"
#include "Utilities/NotificationNames.h"
#include "Utilities/Utilities.h"
#include "ViewController/HomeViewController/HomeViewController.h"
#include "ViewController/MainViewController/MainViewController.h"
#include "CustomUI/View/NavigationItemView.h"
#include "WindowController/AlertWindowController.h"

#include <memory>

namespace HomeTest {

inline RepairFileManager& engine()
{
    return RepairFileManager::defaultManager();
}

inline void flush() { TestSupport::flushEvents(4); }

inline void resetEngine()
{
    // The empty synchronous block returns once the work queued before it has run, so a step still
    // in flight cannot add to the lists after they are emptied below.
    engine().repairQueue().sync([] {});
    engine().removeAll();
    engine().repairedRecordModels().clear();
    engine().lostFileModels().clear();
    for (auto setter : {&RepairFileManager::setRepairingVideo, &RepairFileManager::setRepairingImage,
                        &RepairFileManager::setRepairingDocumnet, &RepairFileManager::setRepairingAudio})
        (engine().*setter)(false);
}

inline void resetNavigation()
{
    NavigationItemView::setCurrentFunction(0);
    NavigationItemView::setCurrentNavigationType(0);
    NavigationItemView::setActionNameType(0);
    Utilities::setVideoPageType(0);
    Utilities::setImagePageType(0);
    Utilities::setIsEnhancing(false);
    Utilities::setIsAIExpandingPhoto(0);
}

// A repaired result of the kind that was not exported, with one output file.
inline std::shared_ptr<RepairedFileModel> unexportedResult(RepairFileType kind, const QString& source)
{
    // The source path doubles as the model's file path, and the output only gets a name:
    // /music/earlier.mp3 gives /music/earlier.mp3.repaired. The helper writes neither file to
    // disk.
    auto model = RepairedFileModel::create();
    model->setFileType(kind);
    model->setFilePath(source);
    model->setSourcePath(source);
    model->setFixResult(1);
    auto output = FileModel::create();
    output->setFilePath(source + QStringLiteral(".repaired"));
    model->addRepairedFile(output);
    return model;
}

inline int eventCount(const QString& action)
{
    int count = 0;
    for (const auto& event : VyGALogManager::shared().recordedEvents()) {
        if (event.action == action)
            ++count;
    }
    return count;
}

inline AlertWindowController* topAlert()
{
    // The cast gives null both when no sheet is up and when the sheet is of another class, so
    // callers must check before they use it.
    return qobject_cast<AlertWindowController*>(Utilities::currentSheet());
}

class HomeFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetEngine();
        resetNavigation();
        MainViewController::resetSkipRepairBackHomePromptForTesting();
        VyGALogManager::shared().clearRecordedEvents();
        Utilities::setCurrentSheet(nullptr);
        m_titleObserver = NotificationCenter::defaultCenter().addObserver(
            titleNameIsHidden, [this](const QString&, const QVariantMap& info, const void*) {
                titleNames << info.value(QStringLiteral("showName")).toBool();
            });
        main = std::make_unique<MainViewController>();
        main->resize(1200, 760);
        main->view();
        main->show();
        Utilities::setMainWindow(main.get());
        flush();
        // Building and showing the controller may already have posted title notifications and
        // logged events; both records start empty from here.
        titleNames.clear();
        VyGALogManager::shared().clearRecordedEvents();
    }

    void TearDown() override
    {
        while (AlertWindowController* alert = topAlert()) {
            alert->closeAction();
            flush();
        }
        // The observer's block captures this fixture, so it has to go before the fixture does, and
        // before the steps below can post again.
        NotificationCenter::defaultCenter().removeObserver(m_titleObserver);
        resetEngine();
        flush();
        main.reset();
        flush();
        Utilities::setCurrentSheet(nullptr);
        Utilities::setMainWindow(nullptr);
        resetNavigation();
        NavigationItemView::setCurrentFunction(8);
    }

    HomeViewController* home() const { return main->homeViewController(); }
    // Waits for going home to finish: the engine's lists emptied, the old pages cleared.
    bool homeSettled()
    {
        // Each round first drains the repair queue, then runs the main-thread part, then looks at
        // the blocker. A block that a test parked on the repair queue must be released before this
        // call, or the sync never returns.
        return TestSupport::waitUntil([&] {
            engine().repairQueue().sync([] {});
            QCoreApplication::processEvents();
            return !home()->isInputBlocked();
        });
    }

    std::unique_ptr<MainViewController> main;
    QList<bool> titleNames;

private:
    NotificationCenter::Observer m_titleObserver = 0;
};

} // namespace HomeTest
