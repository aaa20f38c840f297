#pragma once
// The cloud API's shared pieces: its one error type, the result of a call, and the providers that
// send a target through Platform/URLSession. Providers keep no status check of their own: every
// HTTP answer, 3xx included, reaches the caller as an answer.
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "Model/AppError.h"
#include "URLSession.h"

namespace Api {

struct NetworkError {
    // The order is the error's code in toAppError().
    enum class Kind { serverError, connectionError, custom, unknown, decodingError };

    Kind kind = Kind::unknown;
    int code = 0;            // serverError: the HTTP status; connectionError: the URL-loading error code
    QString message;         // serverError, connectionError, custom
    std::optional<QUrl> url; // connectionError: the failing address, when known

    static NetworkError serverError(int code, const QString& message) { return {Kind::serverError, code, message, std::nullopt}; }
    static NetworkError connectionError(int urlErrorCode, const QString& message, std::optional<QUrl> url)
    {
        return {Kind::connectionError, urlErrorCode, message, std::move(url)};
    }
    static NetworkError custom(const QString& message) { return {Kind::custom, 0, message, std::nullopt}; }
    static NetworkError unknown() { return {}; }
    static NetworkError decodingError() { return {Kind::decodingError, 0, {}, std::nullopt}; }

    // Domain "Api.NetworkError", code 0 to 4 in the order of Kind.
    AppError toAppError() const;
};

template<class T>
class Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(NetworkError error) : m_value(std::move(error)) {}
    bool isSuccess() const { return m_value.index() == 0; }
    const T& value() const { return std::get<0>(m_value); }
    const NetworkError& error() const { return std::get<1>(m_value); }

private:
    std::variant<T, NetworkError> m_value;
};

// Changes nothing; kept as the one place where every request and answer passes.
struct RequestProcessPlugin {
    URLRequest prepare(URLRequest request) const { return request; }
    URLResponse process(URLResponse response) const { return response; }
};

// Sends requests with one stall limit (no byte moved for that long ends the request), a limit on
// a request's whole life (7 days) and one plugin. A provider stays alive until the completion of
// each request sent through it has run.
class Provider : public std::enable_shared_from_this<Provider> {
public:
    static constexpr std::chrono::hours kLifetimeLimit{24 * 7};
    explicit Provider(std::chrono::milliseconds stallLimit) : m_stallLimit(stallLimit) {}
    std::chrono::milliseconds stallLimit() const { return m_stallLimit; }

    // Starts the request; the completion runs once, on the main queue, never inside this call.
    std::shared_ptr<URLSessionDataTask> send(URLRequest request, std::function<void(const URLResponse&)> completion);

private:
    std::chrono::milliseconds m_stallLimit;
    RequestProcessPlugin m_plugin;
};

// Made once, thread-safe; 60 s stall limit. Replaceable by assignment (tests).
std::shared_ptr<Provider> commonProvider();
void setCommonProvider(std::shared_ptr<Provider> provider);

// A new provider with the given request time-out in whole seconds (none: the common limit),
// also kept as customProvider() until the next one is made. Main thread.
std::shared_ptr<Provider> customProvider(std::optional<int> timeoutSeconds);
std::shared_ptr<Provider> customProvider();

} // namespace Api
