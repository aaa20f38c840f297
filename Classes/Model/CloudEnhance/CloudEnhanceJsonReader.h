#pragma once
// Strict reading of the cloud service's JSON replies: a required member must be present, not
// null and of its JSON type; an optional member may be missing or null; a member of another type
// fails the whole reply. Text never comes from a number, nor a number from text. The first
// failure is kept as a short text ("bucket: expected text") for the decode log line; later
// reads after a failure answer empty values and change nothing.
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

class CloudEnhanceJsonReader {
public:
    explicit CloudEnhanceJsonReader(QJsonObject object, QString prefix = {})
        : m_object(std::move(object)), m_prefix(std::move(prefix)) {}

    QString text(const char* key);
    std::optional<QString> optionalText(const char* key);
    qint64 integer(const char* key);
    std::optional<qint64> optionalInteger(const char* key);
    double number(const char* key);
    std::optional<double> optionalNumber(const char* key);
    bool boolean(const char* key);
    std::optional<bool> optionalBoolean(const char* key);
    QJsonObject object(const char* key);
    std::optional<QJsonObject> optionalObject(const char* key);
    QJsonArray array(const char* key);
    std::optional<QStringList> optionalTextList(const char* key);
    QMap<QString, QString> textMap(const char* key);

    // The raw member, for the few tolerant fields; undefined when missing.
    QJsonValue raw(const char* key) const { return m_object.value(QLatin1String(key)); }
    QString path(const char* key) const { return m_prefix + QLatin1String(key); }

    bool ok() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }
    void fail(const QString& error)
    {
        if (m_error.isEmpty())
            m_error = error;
    }

    // An exact 64-bit integer (a JSON number with no fraction that fits); nothing otherwise.
    static std::optional<qint64> exactInteger(const QJsonValue& value);

private:
    // Present and not null; a missing required member fails.
    std::optional<QJsonValue> member(const char* key, bool required);
    void wrongType(const char* key, const char* expected);

    QJsonObject m_object;
    QString m_prefix;
    QString m_error;
};

// Decodes a nested record with the reader's error carried over (prefixed with the member name).
template<class T>
std::optional<T> readNested(CloudEnhanceJsonReader& reader, const char* key, const QJsonObject& object)
{
    QString error;
    auto value = T::fromJson(object, &error, reader.path(key) + QLatin1Char('.'));
    if (!value)
        reader.fail(error);
    return value;
}

// The record when the reader met no failure; else nothing, with the failure in `error`.
template<class T>
std::optional<T> finishRecord(const CloudEnhanceJsonReader& reader, T value, QString* error)
{
    if (reader.ok())
        return value;
    if (error)
        *error = reader.error();
    return std::nullopt;
}

// An optional nested record: absent when missing or null, a failure when of another type.
template<class T>
std::optional<T> readOptionalNested(CloudEnhanceJsonReader& reader, const char* key)
{
    const auto object = reader.optionalObject(key);
    if (!object)
        return std::nullopt;
    return readNested<T>(reader, key, *object);
}
