/*
 * Holds the installed implementation in an atomic pointer, null until setShared is called; nothing
 * here deletes it.
 */
#include "Utilities/UserInterfaceRequests.h"

#include <atomic>

namespace {
std::atomic<UserInterfaceRequests*> s_requests{nullptr};
} // namespace

UserInterfaceRequests::~UserInterfaceRequests() = default;

UserInterfaceRequests* UserInterfaceRequests::shared() { return s_requests; }
void UserInterfaceRequests::setShared(UserInterfaceRequests* requests) { s_requests = requests; }
