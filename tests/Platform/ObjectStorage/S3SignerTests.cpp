#include "ObjectStorage/S3Signer.h"

#include <gtest/gtest.h>

namespace {

const S3Credentials kExampleCredentials{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", {}};
const QByteArray kEmptySHA256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

QByteArray authorization(const S3Signer::Headers& headers)
{
    for (const auto& [name, value] : headers) {
        if (name == "Authorization")
            return value;
    }
    return {};
}

} // namespace

// The examples published with S3's Signature Version 4 documentation (bucket "examplebucket",
// 24 May 2013, us-east-1).
TEST(S3SignerTest, PublishedExamplesGiveTheirSignatures)
{
    const QDateTime when(QDate(2013, 5, 24), QTime(0, 0), Qt::UTC);
    const QByteArray host = "examplebucket.s3.amazonaws.com";
    const struct {
        const char* name;
        S3Signer::Request request;
        const char* signedHeaders;
        const char* signature;
    } rows[] = {
        {"get-object-range", {"GET", "/test.txt", {}, {{"Host", host}, {"Range", "bytes=0-9"}}, kEmptySHA256},
         "host;range;x-amz-content-sha256;x-amz-date", "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
        {"put-object", {"PUT", "/test$file.text", {}, {{"Host", host}, {"Date", "Fri, 24 May 2013 00:00:00 GMT"}, {"x-amz-storage-class", "REDUCED_REDUNDANCY"}},
                        S3Signer::sha256Hex("Welcome to Amazon S3.")},
         "date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class", "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"},
        {"get-bucket-lifecycle", {"GET", "/", {{"lifecycle", ""}}, {{"Host", host}}, kEmptySHA256},
         "host;x-amz-content-sha256;x-amz-date", "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
        {"list-objects", {"GET", "/", {{"prefix", "J"}, {"max-keys", "2"}}, {{"Host", host}}, kEmptySHA256},
         "host;x-amz-content-sha256;x-amz-date", "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
    };
    for (const auto& row : rows) {
        const QByteArray expected = QByteArray("AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request,SignedHeaders=")
            + row.signedHeaders + ",Signature=" + row.signature;
        EXPECT_EQ(authorization(S3Signer::sign(row.request, kExampleCredentials, "us-east-1", when)), expected) << row.name;
    }
}

TEST(S3SignerTest, TheSessionTokenAndRegionAreSigned)
{
    const QDateTime when(QDate(2026, 12, 16), QTime(19, 0), Qt::UTC);
    const S3Signer::Request request{"PUT", "/bucket/a b+c", {{"partNumber", "1"}, {"uploadId", "x/y"}}, {{"host", "127.0.0.1:9000"}}, kEmptySHA256};
    S3Credentials withToken = kExampleCredentials;
    withToken.sessionToken = "session-token";
    const S3Signer::Headers headers = S3Signer::sign(request, withToken, "eu-central-1", when);
    EXPECT_TRUE(headers.contains(QPair<QByteArray, QByteArray>("x-amz-security-token", "session-token")));
    const QByteArray auth = authorization(headers);
    EXPECT_TRUE(auth.contains("/20261216/eu-central-1/s3/aws4_request,SignedHeaders=host;x-amz-content-sha256;x-amz-date;x-amz-security-token,")) << auth.constData();
    EXPECT_NE(auth, authorization(S3Signer::sign(request, kExampleCredentials, "eu-central-1", when)));

    const QByteArray canonical = S3Signer::canonicalRequest(request);
    EXPECT_TRUE(canonical.startsWith("PUT\n/bucket/a%20b%2Bc\npartNumber=1&uploadId=x%2Fy\nhost:127.0.0.1:9000\n")) << canonical.constData();
}
