#pragma once
// One file an import did not add, and why. Made by the import sheet, the drop zone and the
// image-expansion pages; shown by the import-failure sheet. A plain value, copied freely.
#include <QMetaType>
#include <QString>

struct ImportFailItem
{
    // Why a file was not added; the failure sheet has a text for each.
    enum Reason : quint64 {
        CannotRead = 0,      // no file at the path
        AlreadyListed = 1,   // already in the kind's list
        NotSupported = 2,    // the format is not one the tool takes
        TooSmall = 3,        // 0 bytes
        NoPermission = 4,    // there, but this user may not read it
    };

    QString path;
    quint64 reason = CannotRead;

    friend bool operator==(const ImportFailItem&, const ImportFailItem&) = default;
};

Q_DECLARE_METATYPE(ImportFailItem)
