/*
 * Turns network errors into application errors, sends requests through URLSession and keeps two
 * shared providers. A request passes the plugin, gets its two time limits and is started; the
 * answer passes the plugin again before the caller's completion sees it. The common provider is
 * guarded by a mutex, the custom one is not.
 */
#include "Api.h"

#include <mutex>

namespace Api {

namespace {

constexpr std::chrono::seconds kCommonStallLimit{60};

std::mutex s_commonMutex;
std::shared_ptr<Provider> s_common;
// Main thread only, as every cloud call is made there.
std::shared_ptr<Provider> s_custom;

} // namespace

AppError NetworkError::toAppError() const
{
    AppError error;
    error.domain = QStringLiteral("Api.NetworkError");
    error.code = int(kind);
    error.message = message;
    // Only the HTTP status goes along: serverError(503, ...) gives code 0 with statusCode 503,
    // while a connection error's own code is left out.
    if (kind == Kind::serverError)
        error.userInfo.insert(QStringLiteral("statusCode"), code);
    return error;
}

std::shared_ptr<URLSessionDataTask> Provider::send(URLRequest request, std::function<void(const URLResponse&)> completion)
{
    request = m_plugin.prepare(std::move(request));
    // Set after the plugin has run, so both limits hold whatever prepare() returns.
    request.idleTimeout = m_stallLimit;
    request.lifetimeLimit = kLifetimeLimit;
    // The task's completion holds the provider, so a provider replaced in customProvider() still
    // lives until its request has ended.
    auto self = shared_from_this();
    auto task = URLSession::dataTask(std::move(request), [self, completion = std::move(completion)](const URLResponse& response) {
        completion(self->m_plugin.process(response));
    });
    task->resume();
    return task;
}

std::shared_ptr<Provider> commonProvider()
{
    std::lock_guard lock(s_commonMutex);
    if (!s_common)
        s_common = std::make_shared<Provider>(kCommonStallLimit);
    return s_common;
}

void setCommonProvider(std::shared_ptr<Provider> provider)
{
    // After a null provider is set, the next commonProvider() makes a fresh one.
    std::lock_guard lock(s_commonMutex);
    s_common = std::move(provider);
}

std::shared_ptr<Provider> customProvider(std::optional<int> timeoutSeconds)
{
    // Negative seconds count as 0.
    const std::chrono::milliseconds limit = timeoutSeconds ? std::chrono::milliseconds(std::chrono::seconds(std::max(0, *timeoutSeconds)))
                                                           : std::chrono::milliseconds(kCommonStallLimit);
    s_custom = std::make_shared<Provider>(limit);
    return s_custom;
}

std::shared_ptr<Provider> customProvider()
{
    return s_custom;
}

} // namespace Api
