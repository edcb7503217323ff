// Signing of test packages in the minisign format, for the local server's data folder and the tests:
// a fresh Ed25519 key pair with a random key id, its public key as minisign writes it, and ".minisig"
// files that the minisign program verifies, whose trusted comment binds each package to its file name,
// product and version.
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

// What a package is signed for: its file name, its product (the app key of updates.json) and its
// version (the "version" there, as it is written).
struct PackageIdentity {
    std::string fileName;
    std::string product;
    std::string version;
};

// The trusted comment naming them: "timestamp:<now>\tfile:<name>\tproduct:<key>\tversion:<version>",
// with "\thashed" when prehashed.
std::string TrustedComment(const PackageIdentity& package, bool prehashed = true);

// The ".minisig" text for bytes: prehashed ("ED", BLAKE2b-512) unless legacy ("Ed"), with the trusted
// comment of package unless trustedComment is given.
std::string SignBytes(std::string_view bytes, const PackageIdentity& package, const SigningKey& key,
                      bool legacy = false, const std::string* trustedComment = nullptr);
// Signs the file at path (which names the file) into path + ".minisig"; false when it cannot be read or
// written.
bool SignFile(const std::string& path, const std::string& product, const std::string& version, const SigningKey& key);
// Signs every package that updates.json of the data folder offers from the server's own files ("path"
// "/files/<name>"), for its product and version; false with the reason when one cannot be.
bool SignPackages(const std::string& dataFolder, const SigningKey& key, std::string& error);

}  // namespace cloudhost
