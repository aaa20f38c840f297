#include "ServerAddress.h"

#include <gtest/gtest.h>

namespace {

struct AddressCase
{
    const char* name;
    const char* url;
    bool usable;
    bool placeholder; // names no server at all, as opposed to one we refuse to talk to
};

class ServerAddressTest : public ::testing::TestWithParam<AddressCase>
{
};

TEST_P(ServerAddressTest, OnlyTlsOrThisMachineAndNeverAnUnconfiguredHost)
{
    const QUrl url(QString::fromUtf8(GetParam().url));
    EXPECT_EQ(ServerAddress::isUsable(url), GetParam().usable);
    EXPECT_EQ(ServerAddress::isPlaceholder(url), GetParam().placeholder);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ServerAddressTest,
    ::testing::Values(AddressCase{"https", "https://crash.example.com/upload", true, false},
                      AddressCase{"loopback_http", "http://127.0.0.1:8080", true, false},
                      AddressCase{"plain_http", "http://crash.example.com", false, false},
                      AddressCase{"localhost_name", "http://localhost:8080", false, false},
                      AddressCase{"placeholder", "https://crash.mendquill.invalid", false, true},
                      AddressCase{"placeholder_upper_case", "https://CRASH.MENDQUILL.INVALID", false, true},
                      AddressCase{"bare_invalid", "https://invalid", false, true},
                      AddressCase{"user_info", "https://user:secret@crash.example.com", false, false},
                      AddressCase{"file", "file:///etc/passwd", false, false},
                      AddressCase{"empty", "", false, true},
                      AddressCase{"not_an_address", "https://exa mple.com", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
