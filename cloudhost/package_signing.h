// Signing of test packages in the minisign format, for the local server's data folder and the tests:
// a fresh Ed25519 key pair with a random key id, its public key as minisign writes it, and ".minisig"
// files that the minisign program verifies.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace cloudhost {

struct SigningKey {
    std::array<std::uint8_t, 8> keyId{};
    std::array<std::uint8_t, 32> publicKey{};
    std::array<std::uint8_t, 64> secretKey{};
};

// A new key pair; all zero when libsodium cannot start.
SigningKey MakeSigningKey();
// The base64 line of a public key file, as the setting "UpdatePublicKey" takes it.
std::string PublicKeyLine(const SigningKey& key);
// The whole public key file ("untrusted comment: ..." and the key line).
std::string PublicKeyFile(const SigningKey& key);

// The ".minisig" text for bytes named fileName: prehashed ("ED", BLAKE2b-512) unless legacy ("Ed").
// The trusted comment is "timestamp:<now>\tfile:<fileName>", with "\thashed" when prehashed, unless
// trustedComment is given.
std::string SignBytes(std::string_view bytes, const std::string& fileName, const SigningKey& key, bool legacy = false,
                      const std::string* trustedComment = nullptr);
// Signs the file at path into path + ".minisig"; false when it cannot be read or written.
bool SignFile(const std::string& path, const SigningKey& key);

}  // namespace cloudhost
