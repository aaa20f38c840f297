#pragma once
// Names of the numbers a file's repair status and a repair outcome's fix result take. The numbers
// themselves are what pages compare and what stored records hold, so they never change; the
// enums convert to and from quint64 without a cast.
#include <QtGlobal>

// FileViewModel::status().
struct RepairStatus
{
    enum : quint64 {
        Added = 0,
        Waiting = 1,
        Stopped = 2,
        QuickRunning = 3,
        AdvancedRunning = 4,
        QuickSuccess = 5,
        AdvancedSuccess = 6,
        QuickFailure = 7,
        AdvancedFailure = 8,
    };

    // A stopped or finished file: the loop passes it by.
    static constexpr bool isStoppedOrFinished(quint64 status) { return status == Stopped || status >= QuickSuccess; }
    // Not repaired yet: still counted among the kind's files to repair.
    static constexpr bool isStillToRepair(quint64 status) { return status <= Stopped; }
};

// RepairedFileModel::fixResult() and firstFixResult().
struct FixResult
{
    enum : quint64 {
        AdvancedFiles = 0, // the advanced repair produced files
        QuickFiles = 1,    // the quick repair produced files
        QuickNone = 2,     // the quick repair produced none
        AdvancedNone = 3,  // the advanced repair produced none
    };
};
