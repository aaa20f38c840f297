#pragma once
// The number that names a file kind or a tool page throughout the application. The repair
// engine knows the four kinds 0, 1, 6 and 7; 2 to 5 name enhancement pages only.
#include <QtGlobal>

using RepairFileType = quint64;

enum : RepairFileType {
    VideoRepair = 0,
    PhotoRepair = 1,
    VideoEnhance = 2,
    VideoColor = 3,
    PhotoEnhance = 4,
    PhotoColor = 5,
    DocumentRepair = 6,
    AudioRepair = 7,
};
