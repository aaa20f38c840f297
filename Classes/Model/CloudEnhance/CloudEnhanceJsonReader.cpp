/*
 * Reads members of one JSON object and checks the type of each. The typed getters fetch through
 * member(), which handles missing, null and already failed input, then check the type and report a
 * mismatch through wrongType(). A getter's empty value can therefore mean either absence or
 * failure, so callers read all their fields first and test ok() once at the end, as finishRecord
 * does.
 */
#include "CloudEnhanceJsonReader.h"

#include <cmath>

std::optional<qint64> CloudEnhanceJsonReader::exactInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // QJsonValue keeps integers that fit in 64 bits exactly; toInteger answers its default for
    // a fraction or a value out of range, so two different defaults tell them apart.
    const qint64 a = value.toInteger(0);
    // For 7 both calls answer 7; for 1.5 they answer 0 and 1, so the value is rejected. 3.0 has no
    // fraction left and counts as the integer 3.
    const qint64 b = value.toInteger(1);
    if (a != b)
        return std::nullopt;
    return a;
}

// Nothing is returned in three cases: an earlier failure, an absent optional member, and an absent
// required member, which is also recorded as a failure. Callers need not tell them apart, because
// the failure is already stored.
std::optional<QJsonValue> CloudEnhanceJsonReader::member(const char* key, bool required)
{
    if (!ok())
        return std::nullopt;
    // A missing key gives an undefined value, which is distinct from an explicit null; the error
    // text keeps that difference.
    const QJsonValue value = m_object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) {
        if (required)
            fail(path(key) + (value.isNull() ? QStringLiteral(": null") : QStringLiteral(": missing")));
        return std::nullopt;
    }
    return value;
}

// The path includes the prefix, so with prefix "detail." and key "totalSlices" the text becomes
// "detail.totalSlices: expected integer".
void CloudEnhanceJsonReader::wrongType(const char* key, const char* expected)
{
    fail(path(key) + QStringLiteral(": expected ") + QLatin1String(expected));
}

std::optional<QString> CloudEnhanceJsonReader::optionalText(const char* key)
{
    const auto value = member(key, false);
    if (!value)
        return std::nullopt;
    if (!value->isString()) {
        wrongType(key, "text");
        return std::nullopt;
    }
    return value->toString();
}

QString CloudEnhanceJsonReader::text(const char* key)
{
    const auto value = member(key, true);
    if (!value)
        return {};
    if (!value->isString()) {
        wrongType(key, "text");
        return {};
    }
    return value->toString();
}

std::optional<qint64> CloudEnhanceJsonReader::optionalInteger(const char* key)
{
    const auto value = member(key, false);
    if (!value)
        return std::nullopt;
    // A fraction or a number beyond 64 bits is reported as a wrong type, never rounded.
    const auto exact = exactInteger(*value);
    if (!exact)
        wrongType(key, "integer");
    return exact;
}

qint64 CloudEnhanceJsonReader::integer(const char* key)
{
    const auto value = member(key, true);
    if (!value)
        return 0;
    const auto exact = exactInteger(*value);
    if (!exact)
        wrongType(key, "integer");
    return exact.value_or(0);
}

double CloudEnhanceJsonReader::number(const char* key)
{
    const auto value = member(key, true);
    if (!value)
        return 0;
    if (!value->isDouble()) {
        wrongType(key, "number");
        return 0;
    }
    return value->toDouble();
}

std::optional<double> CloudEnhanceJsonReader::optionalNumber(const char* key)
{
    const auto value = member(key, false);
    if (!value)
        return std::nullopt;
    if (!value->isDouble()) {
        wrongType(key, "number");
        return std::nullopt;
    }
    return value->toDouble();
}

std::optional<bool> CloudEnhanceJsonReader::optionalBoolean(const char* key)
{
    const auto value = member(key, false);
    if (!value)
        return std::nullopt;
    if (!value->isBool()) {
        wrongType(key, "boolean");
        return std::nullopt;
    }
    return value->toBool();
}

bool CloudEnhanceJsonReader::boolean(const char* key)
{
    const auto value = member(key, true);
    if (!value)
        return false;
    // No early return is needed: toBool() answers false for a value that is not a boolean.
    // object() and array() rely on the same rule and answer empty containers.
    if (!value->isBool())
        wrongType(key, "boolean");
    return value->toBool();
}

std::optional<QJsonObject> CloudEnhanceJsonReader::optionalObject(const char* key)
{
    const auto value = member(key, false);
    if (!value)
        return std::nullopt;
    if (!value->isObject()) {
        wrongType(key, "object");
        return std::nullopt;
    }
    return value->toObject();
}

QJsonObject CloudEnhanceJsonReader::object(const char* key)
{
    const auto value = member(key, true);
    if (!value)
        return {};
    if (!value->isObject())
        wrongType(key, "object");
    return value->toObject();
}

QJsonArray CloudEnhanceJsonReader::array(const char* key)
{
    const auto value = member(key, true);
    if (!value)
        return {};
    if (!value->isArray())
        wrongType(key, "array");
    return value->toArray();
}

QMap<QString, QString> CloudEnhanceJsonReader::textMap(const char* key)
{
    QMap<QString, QString> map;
    // If the member is missing or not an object, this is empty and the loop does not run.
    const QJsonObject object = this->object(key);
    for (auto it = object.begin(); ok() && it != object.end(); ++it) {
        if (!it.value().isString()) {
            fail(path(key) + QLatin1Char('.') + it.key() + QStringLiteral(": expected text"));
            // One bad entry discards those already read, so a caller never gets a partial map.
            return {};
        }
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

std::optional<QStringList> CloudEnhanceJsonReader::optionalTextList(const char* key)
{
    const auto value = member(key, false);
    if (!value)
        return std::nullopt;
    if (!value->isArray()) {
        wrongType(key, "list of text");
        return std::nullopt;
    }
    // An empty array gives an empty list, which differs from the nothing returned for a missing or
    // null member.
    QStringList list;
    const QJsonArray array = value->toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!array[i].isString()) {
            // The index counts from zero: a number in third place under "tags" is reported as
            // "tags[2]: expected text".
            fail(path(key) + QStringLiteral("[%1]: expected text").arg(i));
            return std::nullopt;
        }
        list.append(array[i].toString());
    }
    return list;
}
