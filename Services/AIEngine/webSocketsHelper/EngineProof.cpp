/*
 * Builds and compares the lower-case hex HMAC-SHA256 texts by which two holders of one secret
 * recognise each other. requestProof() and replyProof() join their fields with newlines, the body
 * entering as its SHA-256, and hand the text to hmacHex(). A failure there comes back as an empty
 * string, which sameProof() never accepts.
 */
#include "EngineProof.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace EngineProof {
namespace {

std::string hex(const unsigned char* bytes, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        // High half first and both halves always written: byte 0x0a gives "0a", so a 32-byte
        // digest makes 64 characters.
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

std::string sha256Hex(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        return {};
    return hex(digest, size);
}

std::string hmacHex(const std::string& secret, const std::string& message)
{
    unsigned char mac[EVP_MAX_MD_SIZE];
    size_t size = 0;
    if (secret.empty()
        || !EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, secret.data(), secret.size(),
                      reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, sizeof mac, &size))
        return {};
    return hex(mac, size);
}

} // namespace

std::string requestProof(const std::string& secret, const std::string& method, const std::string& path,
                         const std::string& nonce, const std::string& body)
{
    // The leading word keeps a request's proof from passing as a reply's, even under the same
    // nonce.
    return hmacHex(secret, "request\n" + method + "\n" + path + "\n" + nonce + "\n" + sha256Hex(body));
}

std::string replyProof(const std::string& secret, const std::string& nonce, int status, const std::string& body)
{
    return hmacHex(secret, "reply\n" + nonce + "\n" + std::to_string(status) + "\n" + sha256Hex(body));
}

bool isNonce(const std::string& text)
{
    if (text.size() != 32)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

bool sameProof(const std::string& a, const std::string& b)
{
    // CRYPTO_memcmp reads the same length from both texts, so the sizes must match first.
    return !a.empty() && a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace EngineProof
