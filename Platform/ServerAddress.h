#pragma once
// Which configured server addresses the application may talk to. Anything leaving the machine
// goes over TLS; plain http only reaches this machine (the fake servers of the tests). A host in
// the reserved ".invalid" domain is how a build says "no server configured": nothing is sent.
#include <QUrl>

namespace ServerAddress {

// True for https://host... with a real host and no user info, or http://127.0.0.1...
bool isUsable(const QUrl& url);

// True when the address names nothing: empty, not a valid address, or a host in the ".invalid"
// domain. Such an address is a build's "not configured", not a server that failed.
bool isPlaceholder(const QUrl& url);

} // namespace ServerAddress
