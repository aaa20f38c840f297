#include "ServerAddress.h"

#include <gtest/gtest.h>

namespace {

struct AddressCase
{
    const char* name;
    const char* url;
    bool usable;
};

class ServerAddressTest : public ::testing::TestWithParam<AddressCase>
{
};

TEST_P(ServerAddressTest, OnlyTlsOrThisMachineAndNeverAnUnconfiguredHost)
{
    EXPECT_EQ(ServerAddress::isUsable(QUrl(QString::fromUtf8(GetParam().url))), GetParam().usable);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ServerAddressTest,
    ::testing::Values(AddressCase{"https", "https://crash.example.com/upload", true},
                      AddressCase{"loopback_http", "http://127.0.0.1:8080", true},
                      AddressCase{"plain_http", "http://crash.example.com", false},
                      AddressCase{"localhost_name", "http://localhost:8080", false},
                      AddressCase{"placeholder", "https://crash.mendquill.invalid", false},
                      AddressCase{"placeholder_upper_case", "https://CRASH.MENDQUILL.INVALID", false},
                      AddressCase{"bare_invalid", "https://invalid", false},
                      AddressCase{"user_info", "https://user:secret@crash.example.com", false},
                      AddressCase{"file", "file:///etc/passwd", false},
                      AddressCase{"empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
