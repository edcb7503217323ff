/*
 * Seals text under a per-user key kept in a file, and opens it again. Both directions get the key
 * through UserKey, which starts libsodium once, reads the key file and creates it only when it is
 * missing; a file that fails its checks ends the call instead. The key is read from disk on each
 * call and wiped when the call ends. Sealed bytes are the nonce followed by authenticator and
 * ciphertext, a layout ProtectText and UnprotectText must agree on.
 */
#include "platform/win/data_protection.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/log/log.h"
#include "platform/win/folders.h"

namespace {

constexpr std::string_view kPrefix = "pyrdp1:";
constexpr int kBase64 = sodium_base64_VARIANT_URLSAFE_NO_PADDING;

struct Key {
    unsigned char bytes[crypto_secretbox_KEYBYTES];
    // sodium_memzero, unlike a plain memset, is not dropped by the optimiser when the bytes are
    // about to go out of use.
    Key() { sodium_memzero(bytes, sizeof bytes); }
    ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

// The key file must be ours alone: a key others can read protects nothing, and one others can
// write could be swapped for theirs.
bool ReadKey(int fd, const std::string& path, Key& key) {
    struct stat st{};
    // The open descriptor is checked, not the path, so the file examined is the file read. 077
    // covers all group and other bits: 0640 is refused, 0400 passes.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 ||
        st.st_size != static_cast<off_t>(sizeof key.bytes)) {
        PYR_LOG_ERROR("data protection: the key file %s is refused (not this user's own 0600 file of %zu bytes)",
                      path.c_str(), sizeof key.bytes);
        return false;
    }
    ssize_t n = ::pread(fd, key.bytes, sizeof key.bytes, 0);
    return n == static_cast<ssize_t>(sizeof key.bytes);
}

enum class KeyFile { Read, Missing, Refused };

KeyFile OpenKey(const std::string& path, Key& key) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing file may lead to a new key. Any other failure, including the one
        // O_NOFOLLOW gives for a symbolic link, means something is already there.
        if (errno == ENOENT) return KeyFile::Missing;
        PYR_LOG_ERROR("data protection: the key file %s cannot be opened: %s", path.c_str(), std::strerror(errno));
        return KeyFile::Refused;
    }
    bool ok = ReadKey(fd, path, key);
    ::close(fd);
    return ok ? KeyFile::Read : KeyFile::Refused;
}

// A new key is written whole under a temporary name and linked into place, so a second writer
// never replaces a key that may already protect something, and no reader sees half a key.
bool CreateKey(const std::string& path) {
    std::string folder = path.substr(0, path.rfind('/') + 1);
    if (!CreateFolders(folder)) return false;
    // The temporary file sits in the key's own folder because link cannot cross file systems.
    std::string temp = path + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    Key key;
    randombytes_buf(key.bytes, sizeof key.bytes);
    bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, key.bytes, sizeof key.bytes) == static_cast<ssize_t>(sizeof key.bytes) &&
              ::fsync(fd) == 0;
    ::close(fd);
    // EEXIST counts as success: another process was first, and UserKey then reads that key.
    ok = ok && (::link(temp.c_str(), path.c_str()) == 0 || errno == EEXIST);
    ::unlink(temp.c_str());
    return ok;
}

bool UserKey(Key& key) {
    static std::once_flag init;
    static bool ready = false;
    // sodium_init returns 1 when the library was already initialised, so only a negative result is
    // a failure.
    std::call_once(init, [] { ready = sodium_init() >= 0; });
    if (!ready) return false;
    const std::string path = DataProtectionKeyPath();
    if (path.empty()) return false;
    // Keeps threads of this process apart; between processes the link in CreateKey decides.
    static std::mutex creating;
    std::lock_guard lock(creating);
    switch (OpenKey(path, key)) {
    case KeyFile::Read: return true;
    case KeyFile::Refused: return false;
    case KeyFile::Missing: break;
    }
    // Read back from disk, so the loser of a race ends up with the winner's key.
    return CreateKey(path) && OpenKey(path, key) == KeyFile::Read;
}

}  // namespace

std::string DataProtectionKeyPath() {
    std::string config = GetConfigFolder();
    return config.empty() ? std::string() : config + "PYR./data_protection.key";
}

bool ProtectText(const std::string& plain, std::string* sealed) {
    if (!sealed) return false;
    Key key;
    if (!UserKey(key)) return false;
    // Five bytes of text give 24 + 16 + 5 = 45 bytes here, 60 base64 characters, and 67 with the
    // prefix.
    std::string box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(box.data());
    // A nonce must not repeat under one key; a fresh one also makes equal texts seal differently.
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                          plain.size(), out, key.bytes);
    std::string text(sodium_base64_ENCODED_LEN(box.size(), kBase64), '\0');
    sodium_bin2base64(text.data(), text.size(), out, box.size(), kBase64);
    // The encoded length counts the terminating NUL, which is cut off here.
    text.resize(std::strlen(text.c_str()));
    *sealed = std::string(kPrefix) + text;
    return true;
}

bool UnprotectText(const std::string& sealed, std::string* plain) {
    if (!plain || sealed.compare(0, kPrefix.size(), kPrefix) != 0) return false;
    const std::string_view text = std::string_view(sealed).substr(kPrefix.size());
    std::string box(text.size(), '\0');
    std::size_t boxLength = 0;
    // With no ignored characters and no end pointer, a stray character anywhere makes the decoding
    // fail.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(box.data()), box.size(), text.data(), text.size(), nullptr,
                          &boxLength, nullptr, kBase64) != 0 ||
        boxLength < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return false;
    Key key;
    if (!UserKey(key)) return false;
    const auto* in = reinterpret_cast<const unsigned char*>(box.data());
    std::string out(boxLength - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    // The authenticator is checked before anything is decrypted, and *plain is assigned only after
    // success.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(out.data()), in + crypto_secretbox_NONCEBYTES,
                                   boxLength - crypto_secretbox_NONCEBYTES, in, key.bytes) != 0)
        return false;
    *plain = std::move(out);
    return true;
}
