#pragma once
// How the application and its engine server prove to each other that both know the launch secret,
// without either ever sending it. A request carries a fresh random nonce and an HMAC-SHA256 under
// the secret over what it asks; the reply carries an HMAC over that nonce and what it answers, so
// a listener that is not the server the application started can neither act on a request nor
// fake an answer, and learns nothing it could use.
//
// Wire form (the application builds the same texts with its own code):
//   request headers  X-Mendquill-Nonce: 32 lower-case hex digits, new for every request
//                    X-Mendquill-Proof: hex HMAC(secret, "request\n" METHOD "\n" PATH "\n" NONCE "\n" hex SHA-256(body))
//   reply header     X-Mendquill-Proof: hex HMAC(secret, "reply\n" NONCE "\n" STATUS "\n" hex SHA-256(body))
// where hex is lower case and STATUS the decimal HTTP status.
#include <string>

namespace EngineProof {

inline constexpr char kNonceHeader[] = "X-Mendquill-Nonce";
inline constexpr char kProofHeader[] = "X-Mendquill-Proof";

std::string requestProof(const std::string& secret, const std::string& method, const std::string& path,
                         const std::string& nonce, const std::string& body);
std::string replyProof(const std::string& secret, const std::string& nonce, int status, const std::string& body);
// A nonce as the application makes them: 32 lower-case hex digits.
bool isNonce(const std::string& text);
// Compares in time independent of where the texts differ; false when either is empty.
bool sameProof(const std::string& a, const std::string& b);

} // namespace EngineProof
