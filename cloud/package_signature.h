// The trust check of downloaded update packages: a minisign signature ("<package URL>.minisig") by
// one of the public keys the setting "UpdatePublicKey" holds. A package is started only from a
// sealed copy whose bytes the check has read, so what runs is what was checked.
//
// Signature file, four lines: "untrusted comment: ...", the base64 of algorithm (2 bytes), key id
// (8) and Ed25519 signature (64), "trusted comment: <text>", the base64 of the global signature (64)
// over signature and text. Algorithm "ED" signs the BLAKE2b-512 of the file, "Ed" the file itself.
// The trusted comment's tab-separated fields bind the package to what it was signed for: "file:" must
// name the package as its URL does, "product:" the product of the row it is installed for (its app key),
// and "version:" a version no older than the one the row offers and the one installed. So a signed
// package cannot be offered for another product, or to bring back an older version.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kUpdateKeySettingsKey = "SOFTWARE\\PYR.";
inline constexpr const char* kUpdatePublicKeyValue = "UpdatePublicKey";
inline constexpr const char* kSignatureSuffix = ".minisig";
// A package is checked and started from memory: anything larger is refused.
inline constexpr std::size_t kMaxPackageBytes = 512u << 20;

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> keyId{};
    std::array<std::uint8_t, 32> key{};
};

// The keys in a text: minisign public keys (the base64 line of a ".pub" file) separated by white
// space, commas or semicolons; a whole ".pub" file reads too. Anything else in it is passed over.
std::vector<MinisignPublicKey> ParseTrustedKeys(std::string_view text);
// The keys of the setting; none when it is missing.
std::vector<MinisignPublicKey> ReadTrustedUpdateKeys();

enum class SignatureVerdict {
    Valid,
    NoTrustedKey,        // no key is configured: nothing is started
    Malformed,           // not a signature file, or a field of the wrong size
    UnknownKey,          // signed by a key that is not trusted
    BadSignature,        // the bytes are not what was signed
    BadGlobalSignature,  // the trusted comment was changed
    WrongFile,           // signed for another file name
    Unreadable,          // the package cannot be read, is too large or is not a plain file of ours
    WrongProduct,        // signed for another product (or for none)
    NoVersion,           // the signature names no version that reads
    OlderThanInstalled,  // signed for a version older than the one installed
    OlderThanOffered,    // signed for a version older than the one the row offers
};
// Why, in words (for the log and the row).
const char* SignatureVerdictText(SignatureVerdict verdict);

// What a package must have been signed for: the row it is to be installed for.
struct PackageBinding {
    std::string fileName;  // the package's name as its URL gives it
    std::string product;   // the app key the update check asked about
    std::uint32_t offeredVersion = 0;
    std::uint32_t installedVersion = 0;
    bool hexVersions = false;  // the versions are hexadecimal (firmware), else decimal
};

// The check over bytes in memory.
SignatureVerdict VerifyMinisign(std::span<const std::uint8_t> bytes, std::string_view signatureText,
                                const PackageBinding& binding, const std::vector<MinisignPublicKey>& keys);

// The file name a package URL ends in ("http://h/files/a%20b.bin?x" gives "a b.bin").
std::string PackageFileNameOfUrl(std::string_view url);

// A package copied into a sealed memory file (no one can change it afterwards) and checked there.
class CVerifiedPackage {
public:
    CVerifiedPackage() = default;
    ~CVerifiedPackage();
    CVerifiedPackage(CVerifiedPackage&& other) noexcept;
    CVerifiedPackage& operator=(CVerifiedPackage&& other) noexcept;
    CVerifiedPackage(const CVerifiedPackage&) = delete;
    CVerifiedPackage& operator=(const CVerifiedPackage&) = delete;

    // Reads the file at path (a plain file of this user, opened without following a link) and checks
    // the signature over the sealed copy. out holds the copy only when the answer is Valid.
    static SignatureVerdict Open(const std::string& path, std::string_view signatureText,
                                 const PackageBinding& binding, const std::vector<MinisignPublicKey>& keys,
                                 CVerifiedPackage& out);

    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }  // for SpawnProcessImage
    std::size_t Size() const { return m_size; }

private:
    int m_fd = -1;
    std::size_t m_size = 0;
};
