#pragma once
// Names of the notifications that pages exchange through NotificationCenter.
#include <QString>

// Posted by the repair list page when it opens the image-expansion page for a repaired photo.
inline const QString AIExpandShowBackLinkNotification = QStringLiteral("AIExpandShowBackLinkNotification");
// Posted (nil sender) when the "Photo Repair" part of the title bar's back link is clicked.
inline const QString AIExpandBackClickNotification = QStringLiteral("AIExpandBackClickNotification");
// Posted by the image-expansion page when the user confirms leaving it.
inline const QString AIExpandBackConfirmNotification = QStringLiteral("AIExpandBackConfirmNotification");
// User info {"showName": false}: hide the section title (image expansion, enhancement workspace).
inline const QString titleNameIsHidden = QStringLiteral("titleNameIsHidden");
// User info {"change": true}: posted when the add-files page hands its files to the repair list.
inline const QString titlebarColor = QStringLiteral("titlebarColor");
// Posted by the import sheet's confirm action when an enhance or colorize import returns.
inline const QString KBackEnhanceImageViewNotification = QStringLiteral("KBackEnhanceImageViewNotification");
inline const QString KBackColorImageViewNotification = QStringLiteral("KBackColorImageViewNotification");
