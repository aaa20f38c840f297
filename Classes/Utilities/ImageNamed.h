#pragma once
// Images of the bundle by name: share/mendquill/Images/<name>.svg, or <name>.dark.svg when the
// appearance is dark and that variant exists. Rendered for a device pixel ratio of 2, so the
// image's device-independent size is the SVG's own size. A missing or unreadable image gives a
// null image. Every call for one file answers the same shared image (equal cacheKey()), rendered
// once. Main thread (reads the appearance).

#include <QImage>
#include <QString>

QImage imageNamed(const QString& name);
QImage imageNamed(const QString& name, bool dark);
// The file imageNamed() would read, or an empty string.
QString imagePathNamed(const QString& name, bool dark);
