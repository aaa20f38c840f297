#pragma once
// One event of a progress stream: the last "id" and "event" lines of its block and its "data"
// lines joined with a line feed. The data is not looked at here; decode() reads it as a JSON
// object into one of the stream payloads (or any record with a strict fromJson).
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <optional>

struct CloudEnhanceProgressEvent {
    std::optional<QString> id;
    std::optional<QString> event;
    QString data;

    // The record, or nothing with the decoder's first failure in `error`.
    template<class T>
    std::optional<T> decode(QString* error = nullptr) const
    {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(data.toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
            if (error)
                *error = parseError.error != QJsonParseError::NoError ? parseError.errorString() : QStringLiteral("expected an object");
            return std::nullopt;
        }
        return T::fromJson(document.object(), error);
    }

    friend bool operator==(const CloudEnhanceProgressEvent&, const CloudEnhanceProgressEvent&) = default;
};
