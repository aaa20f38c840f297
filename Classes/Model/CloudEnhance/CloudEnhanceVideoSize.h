#pragma once
// A width and height in whole pixels, shared by the cloud job model and its records.
#include <QJsonObject>
#include <QSizeF>
#include <QString>

#include <optional>

struct CloudEnhanceVideoSize {
    qint64 width = 0;
    qint64 height = 0;

    CloudEnhanceVideoSize() = default;
    CloudEnhanceVideoSize(qint64 w, qint64 h) : width(w), height(h) {}
    // Halves round away from zero; negatives become 0. Sizes come from videos and output
    // choices, so anything else is a caller's slip: NaN counts as 0 and an infinite or huge
    // value is held at the 64-bit limit instead of overflowing.
    explicit CloudEnhanceVideoSize(QSizeF size);

    QSizeF nsSize() const { return QSizeF(double(width), double(height)); }
    bool matches(QSizeF size) const { return *this == CloudEnhanceVideoSize(size); }
    bool operator==(const CloudEnhanceVideoSize&) const = default;

    QJsonObject toJson() const;
    static std::optional<CloudEnhanceVideoSize> fromJson(const QJsonObject& object, QString* error, const QString& prefix = {});

    static qint64 roundedPixels(double value);
};
