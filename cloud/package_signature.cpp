/*
 * Decides whether a downloaded update package may be installed, by checking its minisign
 * signature, its trusted comment and the row it is meant for. Key text becomes a key list;
 * signature text and package bytes, or their digest, meet in Verify, which checks the format, the
 * key, the package signature, the comment's signature and last the binding. CVerifiedPackage::Open
 * feeds Verify from a file it copies into a sealed memory file: one thread reads and copies while
 * the other hashes the same blocks. The two share a ring of blocks under one mutex, and the copy
 * is handed out only when the verdict is Valid.
 */
#include "cloud/package_signature.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstring>

#include "platform/log/log.h"
#include "platform/win/settings.h"

namespace {

// Two algorithm bytes, eight bytes of key id and the 32-byte Ed25519 key: 42 bytes, which base64
// writes as 56 characters without padding.
constexpr std::size_t kKeyBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;
constexpr std::size_t kGlobalSignatureBytes = 64;
// minisign's own bounds: a trusted comment of 8,192 bytes at most, so a file well under 16 KiB.
constexpr std::size_t kMaxSignatureFile = 16384;
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool SodiumReady() {
    // The static is initialised once even when several threads arrive together. sodium_init gives
    // 1 when the library was already set up, so only a negative result is a failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Exactly `size` bytes from one base64 text, nothing more or less.
bool DecodeBase64(std::string_view text, std::uint8_t* out, std::size_t size) {
    // The longest base64 text that can hold size bytes: for a 74-byte signature 4 * ((74 + 2) / 3)
    // = 100 characters. Longer text is refused before it is decoded.
    if (text.empty() || text.size() > 4 * ((size + 2) / 3)) return false;
    std::size_t length = 0;
    const char* end = nullptr;
    // No characters are ignored, so a blank inside the text stops the decoding. Because end is
    // passed, the call also succeeds when it stops early at a foreign character; the comparison
    // with the end of the text below is what refuses such a tail.
    if (sodium_base642bin(out, size, text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    return length == size && end == text.data() + text.size();
}

// A key always carries the algorithm "Ed", also when the signatures made with it are of the
// prehashed kind "ED". out is written only once the whole token has been accepted.
bool ParseKey(std::string_view token, MinisignPublicKey& out) {
    std::uint8_t raw[kKeyBytes];
    if (!DecodeBase64(token, raw, sizeof raw) || raw[0] != 'E' || raw[1] != 'd') return false;
    std::memcpy(out.keyId.data(), raw + 2, 8);
    std::memcpy(out.key.data(), raw + 10, 32);
    return true;
}

// The lines of the file without their line ends (LF or CR LF).
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The value of a field ("file:", "product:", ...) of a trusted comment (fields are separated by tabs).
bool CommentField(std::string_view comment, std::string_view key, std::string_view& value) {
    while (true) {
        std::size_t tab = comment.find('\t');
        std::string_view field = comment.substr(0, tab);
        if (field.starts_with(key)) {
            value = field.substr(key.size());
            return true;
        }
        if (tab == std::string_view::npos) return false;
        comment.remove_prefix(tab + 1);
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A version as the update table writes it: digits of its base only, within 32 bits.
bool ParseVersion(std::string_view text, bool hex, std::uint32_t& out) {
    // Ten characters are enough for 4294967295, the largest decimal value. Leading zeros count
    // towards the ten, in hexadecimal too.
    if (text.empty() || text.size() > 10) return false;
    std::uint64_t v = 0;
    for (char c : text) {
        const int d = HexValue(c);
        // HexValue knows the letters in both bases, so the base is checked here: "1F" reads as 1 *
        // 16 + 15 = 31 in hexadecimal and is refused in decimal.
        if (d < 0 || d >= (hex ? 16 : 10)) return false;
        v = v * (hex ? 16 : 10) + static_cast<unsigned>(d);
        // Checked after each digit, so v is within 32 bits before the next multiplication and the
        // 64-bit arithmetic cannot overflow.
        if (v > 0xFFFFFFFFull) return false;
    }
    out = static_cast<std::uint32_t>(v);
    return true;
}

// Whether the trusted comment names what the package is installed for.
SignatureVerdict CheckBinding(std::string_view comment, const PackageBinding& binding) {
    std::string_view signedName, product, versionText;
    // An empty name in the binding matches nothing, not even an empty "file:" field.
    // PackageFileNameOfUrl returns an empty name for a URL that names no package, and such a
    // package ends here.
    if (!CommentField(comment, "file:", signedName) || binding.fileName.empty() || signedName != binding.fileName)
        return SignatureVerdict::WrongFile;
    if (!CommentField(comment, "product:", product) || binding.product.empty() || product != binding.product)
        return SignatureVerdict::WrongProduct;
    std::uint32_t version = 0;
    if (!CommentField(comment, "version:", versionText) || !ParseVersion(versionText, binding.hexVersions, version))
        return SignatureVerdict::NoVersion;
    // Equal versions pass, so a reinstall is possible. With 5 installed and 7 offered, a package
    // signed for 4 is OlderThanInstalled, one for 6 is OlderThanOffered, and 7 or 8 is Valid.
    if (version < binding.installedVersion) return SignatureVerdict::OlderThanInstalled;
    if (version < binding.offeredVersion) return SignatureVerdict::OlderThanOffered;
    return SignatureVerdict::Valid;
}

}  // namespace

// Each token between separators is tried as a key. The words of a ".pub" file's comment line do
// not decode to 42 bytes starting with "Ed", so they drop out without special handling.
std::vector<MinisignPublicKey> ParseTrustedKeys(std::string_view text) {
    std::vector<MinisignPublicKey> keys;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = text.find_first_of(" \t\r\n,;", i);
        if (end == std::string_view::npos) end = text.size();
        MinisignPublicKey key;
        if (end > i && ParseKey(text.substr(i, end - i), key)) keys.push_back(key);
        // Steps over one separator. After the last token this is one past the size, which still
        // ends the loop; adjacent separators give an empty token that the test above skips.
        i = end + 1;
    }
    return keys;
}

std::vector<MinisignPublicKey> ReadTrustedUpdateKeys() {
    std::string text;
    // A setting that cannot be read gives no keys and no log line; the warning below is for a
    // setting that is there but yields nothing. Either way the empty list makes the check answer
    // NoTrustedKey.
    if (ReadSettingString(kUpdateKeySettingsKey, kUpdatePublicKeyValue, &text) != ERROR_SUCCESS) return {};
    std::vector<MinisignPublicKey> keys = ParseTrustedKeys(text);
    if (keys.empty()) PYR_LOG_WARNING("update: the setting %s holds no public key that reads", kUpdatePublicKeyValue);
    return keys;
}

// Returns string literals, so the caller need not free or copy them. The switch has no default,
// which lets a compiler warn when a new verdict has no text; the "?" is for values outside the
// enum.
const char* SignatureVerdictText(SignatureVerdict verdict) {
    switch (verdict) {
    case SignatureVerdict::Valid: return "valid";
    case SignatureVerdict::NoTrustedKey: return "no trusted key is configured";
    case SignatureVerdict::Malformed: return "the signature file is malformed";
    case SignatureVerdict::UnknownKey: return "signed by a key that is not trusted";
    case SignatureVerdict::BadSignature: return "the signature does not match the package";
    case SignatureVerdict::BadGlobalSignature: return "the trusted comment does not match its signature";
    case SignatureVerdict::WrongFile: return "signed for another file";
    case SignatureVerdict::Unreadable: return "the package cannot be read";
    case SignatureVerdict::WrongProduct: return "signed for another product";
    case SignatureVerdict::NoVersion: return "the signature names no version";
    case SignatureVerdict::OlderThanInstalled: return "signed for a version older than the one installed";
    case SignatureVerdict::OlderThanOffered: return "signed for a version older than the one offered";
    }
    return "?";
}

namespace {

// The check; digest, when given, is the BLAKE2b-512 of the bytes, taken while they were read.
SignatureVerdict Verify(std::span<const std::uint8_t> bytes, const std::uint8_t* knownDigest,
                        std::string_view signatureText, const PackageBinding& binding,
                        const std::vector<MinisignPublicKey>& keys, bool* needsBytes = nullptr) {
    // With no keys the answer is NoTrustedKey whatever the signature looks like, so a missing
    // setting is not reported as a bad file.
    if (keys.empty()) return SignatureVerdict::NoTrustedKey;
    if (!SodiumReady()) return SignatureVerdict::Unreadable;
    if (signatureText.size() > kMaxSignatureFile) return SignatureVerdict::Malformed;
    std::vector<std::string_view> lines = Lines(signatureText);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    // Exactly four lines must remain once the empty ones at the end are dropped. An empty line
    // between them raises the count or shifts the prefixes, and the file is refused.
    if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
        return SignatureVerdict::Malformed;
    std::uint8_t sig[kSignatureBytes];
    std::uint8_t global[kGlobalSignatureBytes];
    if (!DecodeBase64(lines[1], sig, sizeof sig) || !DecodeBase64(lines[3], global, sizeof global))
        return SignatureVerdict::Malformed;
    // The case of the second letter chooses what was signed: "ED" the 64-byte digest, "Ed" the
    // bytes themselves.
    const bool prehashed = sig[0] == 'E' && sig[1] == 'D';
    if (!prehashed && !(sig[0] == 'E' && sig[1] == 'd')) return SignatureVerdict::Malformed;

    // Points into the caller's list. When several keys share an id, the last one in the list is
    // used. The id only selects the key; the signature checks below are what prove it.
    const MinisignPublicKey* key = nullptr;
    for (const MinisignPublicKey& k : keys)
        if (std::memcmp(k.keyId.data(), sig + 2, 8) == 0) key = &k;
    if (!key) return SignatureVerdict::UnknownKey;

    // Skips the two algorithm bytes and the eight bytes of key id; the 64 bytes left are the
    // Ed25519 signature.
    const std::uint8_t* signature = sig + 10;
    int bad;
    if (prehashed) {
        std::uint8_t digest[crypto_generichash_BYTES_MAX];
        // knownDigest must hold the full 64 bytes of crypto_generichash_BYTES_MAX. A shorter or
        // keyed hash would be a different value and match no signature.
        if (knownDigest) std::memcpy(digest, knownDigest, sizeof digest);
        else crypto_generichash(digest, sizeof digest, bytes.data(), bytes.size(), nullptr, 0);
        bad = crypto_sign_verify_detached(signature, digest, sizeof digest, key->key.data());
    } else if (needsBytes) {
        // A legacy signature is over the bytes themselves: the caller has to hand them.
        *needsBytes = true;
        // Only a stand-by answer: a caller that passed needsBytes looks at the flag first and asks
        // again with the bytes.
        return SignatureVerdict::Unreadable;
    } else {
        bad = crypto_sign_verify_detached(signature, bytes.data(), bytes.size(), key->key.data());
    }
    if (bad != 0) return SignatureVerdict::BadSignature;

    const std::string_view comment = lines[2].substr(kTrustedPrefix.size());
    // The global signature covers the 64 raw signature bytes followed by the comment text without
    // its prefix. That ties the comment to this one signature, so a comment taken from another
    // signature file fails here.
    std::string signedComment(reinterpret_cast<const char*>(signature), 64);
    signedComment.append(comment);
    if (crypto_sign_verify_detached(global, reinterpret_cast<const std::uint8_t*>(signedComment.data()),
                                    signedComment.size(), key->key.data()) != 0)
        return SignatureVerdict::BadGlobalSignature;

    // Comes last because the fields mean something only after both signatures have matched.
    return CheckBinding(comment, binding);
}

}  // namespace

SignatureVerdict VerifyMinisign(std::span<const std::uint8_t> bytes, std::string_view signatureText,
                                const PackageBinding& binding, const std::vector<MinisignPublicKey>& keys) {
    // Passes no needsBytes, so a legacy signature is verified directly over bytes.
    return Verify(bytes, nullptr, signatureText, binding, keys);
}

std::string PackageFileNameOfUrl(std::string_view url) {
    // Cut first, so that a slash inside the query or fragment is not taken for the last folder
    // separator.
    url = url.substr(0, url.find_first_of("?#"));
    const std::size_t scheme = url.find("://");
    if (scheme != std::string_view::npos) {
        url.remove_prefix(scheme + 3);
        const std::size_t path = url.find('/');
        url = path == std::string_view::npos ? std::string_view() : url.substr(path);
    }
    const std::string_view last = url.substr(url.find_last_of('/') + 1);
    std::string name;
    for (std::size_t i = 0; i < last.size(); ++i) {
        // An escape is decoded only when both hexadecimal digits are there: "%20" becomes 2 * 16 +
        // 0 = 32, a space, while "%2" at the end or "%zz" stays as written. Decoding is done once,
        // so "%2520" gives "%20".
        if (last[i] == '%' && i + 2 < last.size() && HexValue(last[i + 1]) >= 0 && HexValue(last[i + 2]) >= 0) {
            name += static_cast<char>(HexValue(last[i + 1]) * 16 + HexValue(last[i + 2]));
            i += 2;
        } else {
            name += last[i];
        }
    }
    // A name that would mean a folder, or hold a separator once decoded, names no package.
    if (name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos ||
        name.find('\0') != std::string::npos)
        return {};
    return name;
}

CVerifiedPackage::~CVerifiedPackage() {
    if (m_fd >= 0) ::close(m_fd);
}

CVerifiedPackage::CVerifiedPackage(CVerifiedPackage&& other) noexcept : m_fd(other.m_fd), m_size(other.m_size) {
    // The source gives up the descriptor; otherwise both destructors would close the same number,
    // which by then may belong to another file.
    other.m_fd = -1;
    other.m_size = 0;
}

CVerifiedPackage& CVerifiedPackage::operator=(CVerifiedPackage&& other) noexcept {
    // Without this test a self-assignment would close the descriptor it is about to keep.
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = other.m_fd;
        m_size = other.m_size;
        other.m_fd = -1;
        other.m_size = 0;
    }
    return *this;
}

SignatureVerdict CVerifiedPackage::Open(const std::string& path, std::string_view signatureText,
                                        const PackageBinding& binding, const std::vector<MinisignPublicKey>& keys,
                                        CVerifiedPackage& out) {
    // Closes whatever out held before, so a failed check cannot leave an earlier package in it.
    out = CVerifiedPackage();
    if (keys.empty()) return SignatureVerdict::NoTrustedKey;
    // Without blocking: a FIFO in the package's place would hold the open until something wrote to it.
    const int file = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (file < 0) return SignatureVerdict::Unreadable;
    struct stat st {};
    // Asked of the open descriptor, not of the path, so the answer is about the very file that is
    // read below, even if the path is replaced meanwhile.
    if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        static_cast<unsigned long long>(st.st_size) > kMaxPackageBytes) {
        ::close(file);
        return SignatureVerdict::Unreadable;
    }
    if (const int flags = ::fcntl(file, F_GETFL); flags >= 0) ::fcntl(file, F_SETFL, flags & ~O_NONBLOCK);
    // Executable (MFD_EXEC where the kernel knows it, as newer kernels want it said).
#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif
    int image = ::memfd_create("update-package", MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
    // A kernel that does not know MFD_EXEC refuses the flag with EINVAL; the second try leaves it
    // out.
    if (image < 0 && errno == EINVAL) image = ::memfd_create("update-package", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (image < 0) {
        ::close(file);
        return SignatureVerdict::Unreadable;
    }
    CVerifiedPackage copy;
    // From here copy owns the memory file, so the returns below close it without further code.
    copy.m_fd = image;
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    // One pass over the file: a helper reads each block and copies it into the sealed file while this
    // thread hashes the same block, so the copy costs next to nothing beside the hash.
    crypto_generichash_state hash;
    crypto_generichash_init(&hash, nullptr, 0, crypto_generichash_BYTES_MAX);
    constexpr std::size_t kSlots = 4, kBlock = 1u << 20;
    // Four blocks of 1 MiB, used as a ring. Block number n lies in slot n % 4, and at most four
    // blocks wait to be hashed, so memory use does not grow with the package.
    std::vector<std::uint8_t> blocks(kSlots * kBlock);
    std::array<std::size_t, kSlots> lengths{};
    std::mutex lock;
    std::condition_variable changed;
    std::size_t produced = 0, consumed = 0, copied = 0;
    // If this fails the copier still starts, but takes its first read as the end, so both loops
    // finish in the usual way and the test after them answers Unreadable.
    bool ended = false, ok = SodiumReady() && ::ftruncate(image, static_cast<off_t>(size)) == 0;
    std::thread copier([&] {
        for (;;) {
            std::size_t slot;
            {
                std::unique_lock<std::mutex> hold(lock);
                // Waits while the ring is full: with 6 blocks produced and 2 consumed, the next
                // one would overwrite slot 2, which is still to be hashed.
                changed.wait(hold, [&] { return produced - consumed < kSlots; });
                slot = produced % kSlots;
            }
            std::uint8_t* block = blocks.data() + slot * kBlock;
            ssize_t n;
            // Runs without the lock: the slot is the copier's alone until produced is raised. An n
            // of 0 is the end of the file.
            do n = ok ? ::read(file, block, kBlock) : 0;
            while (n < 0 && errno == EINTR);
            // A file that grew meanwhile is not taken either.
            const bool fits = n > 0 && copied + static_cast<std::size_t>(n) <= size &&
                              ::pwrite(image, block, static_cast<std::size_t>(n), static_cast<off_t>(copied)) == n;
            std::lock_guard<std::mutex> hold(lock);
            if (!fits) {
                // An end of file leaves ok as it is; a read error, a short write or bytes beyond
                // the measured size clear it. A file that shrank is caught later by comparing
                // copied with size.
                if (n != 0) ok = false;
                ended = true;
                changed.notify_all();
                return;
            }
            lengths[slot] = static_cast<std::size_t>(n);
            copied += static_cast<std::size_t>(n);
            ++produced;
            changed.notify_all();
        }
    });
    for (;;) {
        std::size_t slot;
        {
            std::unique_lock<std::mutex> hold(lock);
            // Also wakes on ended, or a copier that stops without a new block would leave this
            // thread waiting for good.
            changed.wait(hold, [&] { return consumed < produced || ended; });
            // Leaves only when the ring is empty, so blocks produced before the end are still
            // hashed.
            if (consumed == produced) break;
            slot = consumed % kSlots;
        }
        // Hashed outside the lock; the copier cannot refill the slot until consumed is raised
        // below. Blocks come out in file order, which the digest depends on.
        crypto_generichash_update(&hash, blocks.data() + slot * kBlock, lengths[slot]);
        std::lock_guard<std::mutex> hold(lock);
        ++consumed;
        changed.notify_all();
    }
    // The copier uses the file and the locals here by reference, so it must be finished before the
    // file is closed. After the join, ok and copied can be read without the lock.
    copier.join();
    ::close(file);
    std::uint8_t digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&hash, digest, sizeof digest);
    // The seals come after the last write and before the verdict: contents and size are fixed from
    // here on, and F_SEAL_SEAL fixes the set of seals too.
    if (!ok || copied != size ||
        ::fcntl(image, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0)
        return SignatureVerdict::Unreadable;

    bool needsBytes = false;
    // The first pass works from the digest alone. Only a legacy "Ed" signature sets needsBytes,
    // and then the sealed copy is mapped and checked again.
    SignatureVerdict verdict = Verify({}, digest, signatureText, binding, keys, &needsBytes);
    if (needsBytes) {
        // A mapping of length zero is an error, so an empty package is checked as a null pointer
        // with size 0.
        void* map = size ? ::mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, image, 0) : nullptr;
        if (map == MAP_FAILED) return SignatureVerdict::Unreadable;
        verdict = Verify({static_cast<const std::uint8_t*>(map), size}, nullptr, signatureText, binding, keys);
        if (map) ::munmap(map, size);
    }
    if (verdict != SignatureVerdict::Valid) return verdict;
    copy.m_size = size;
    // The move leaves copy without a descriptor, so its destructor closes nothing.
    out = std::move(copy);
    return verdict;
}
