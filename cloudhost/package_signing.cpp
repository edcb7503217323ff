/*
 * Makes Ed25519 keys and writes minisign public keys and signatures. Both binary forms open with
 * two algorithm letters and eight bytes of key id, so the key or signature starts at offset 10.
 * SignPackages walks updates.json and hands each eligible entry to SignFile, which reads the whole
 * package into memory and has SignBytes build the text. SignBytes signs twice with one key: the
 * content, then that signature joined with the trusted comment.
 */
#include "cloudhost/package_signing.h"

#include <json/reader.h>
#include <json/value.h>
#include <sodium.h>

#include <ctime>
#include <fstream>
#include <sstream>

namespace cloudhost {

namespace {

std::string Base64(const std::uint8_t* data, std::size_t n) {
    // The length counts the closing zero: 42 bytes give 56 characters and a size of 57, so the
    // string is cut at that zero afterwards.
    std::string out(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, n, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.find('\0'));
    return out;
}

// minisign shows key ids as the hexadecimal of the little-endian number.
std::string KeyIdHex(const SigningKey& key) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 7; i >= 0; --i) {
        out += hex[key.keyId[static_cast<std::size_t>(i)] >> 4];
        out += hex[key.keyId[static_cast<std::size_t>(i)] & 15];
    }
    return out;
}

}  // namespace

SigningKey MakeSigningKey() {
    SigningKey key;
    // sodium_init answers 1 when it has already run, so only a negative result is a failure.
    if (sodium_init() < 0) return key;
    crypto_sign_keypair(key.publicKey.data(), key.secretKey.data());
    randombytes_buf(key.keyId.data(), key.keyId.size());
    return key;
}

std::string PublicKeyLine(const SigningKey& key) {
    std::uint8_t raw[42] = {'E', 'd'};
    std::copy(key.keyId.begin(), key.keyId.end(), raw + 2);
    std::copy(key.publicKey.begin(), key.publicKey.end(), raw + 10);
    return Base64(raw, sizeof raw);
}

std::string PublicKeyFile(const SigningKey& key) {
    return "untrusted comment: minisign public key " + KeyIdHex(key) + "\n" + PublicKeyLine(key) + "\n";
}

std::string TrustedComment(const PackageIdentity& package, bool prehashed) {
    return "timestamp:" + std::to_string(static_cast<long long>(std::time(nullptr))) + "\tfile:" + package.fileName +
           "\tproduct:" + package.product + "\tversion:" + package.version + (prehashed ? "\thashed" : "");
}

std::string SignBytes(std::string_view bytes, const PackageIdentity& package, const SigningKey& key, bool legacy,
                      const std::string* trustedComment) {
    if (sodium_init() < 0) return {};
    // 2 + 8 + 64 = 74 bytes; the second letter tells a verifier whether the signature covers the
    // content itself or its digest.
    std::uint8_t sig[74] = {'E', legacy ? std::uint8_t('d') : std::uint8_t('D')};
    std::copy(key.keyId.begin(), key.keyId.end(), sig + 2);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (legacy) {
        crypto_sign_detached(sig + 10, nullptr, data, bytes.size(), key.secretKey.data());
    } else {
        std::uint8_t digest[64];
        crypto_generichash(digest, sizeof digest, data, bytes.size(), nullptr, 0);
        crypto_sign_detached(sig + 10, nullptr, digest, sizeof digest, key.secretKey.data());
    }
    // Passing !legacy keeps "hashed" in step with the algorithm letter; a given comment is used as
    // it stands.
    const std::string comment = trustedComment ? *trustedComment : TrustedComment(package, !legacy);
    // The second signature covers the 64 signature bytes followed by the comment, so a comment
    // changed or taken from another signature fails to verify.
    std::string signedComment(reinterpret_cast<const char*>(sig + 10), 64);
    signedComment += comment;
    std::uint8_t global[64];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const std::uint8_t*>(signedComment.data()),
                         signedComment.size(), key.secretKey.data());
    return "untrusted comment: signature from minisign secret key\n" + Base64(sig, sizeof sig) +
           "\ntrusted comment: " + comment + "\n" + Base64(global, sizeof global) + "\n";
}

bool SignFile(const std::string& path, const std::string& product, const std::string& version, const SigningKey& key) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Without a slash find_last_of gives npos, and npos + 1 is 0: the whole path is the name.
    const PackageIdentity package{path.substr(path.find_last_of('/') + 1), product, version};
    std::ofstream out(path + ".minisig", std::ios::binary | std::ios::trunc);
    out << SignBytes(bytes.str(), package, key);
    // Flushing here brings late write errors into the result.
    return static_cast<bool>(out.flush());
}

bool SignPackages(const std::string& dataFolder, const SigningKey& key, std::string& error) {
    std::ifstream in(dataFolder + "/updates.json", std::ios::binary);
    Json::Value table;
    std::string why;
    if (!in || !Json::parseFromStream(Json::CharReaderBuilder(), in, &table, &why) || !table.isObject()) {
        error = dataFolder + "/updates.json cannot be read: " + why;
        return false;
    }
    constexpr std::string_view kFiles = "/files/";
    for (const std::string& product : table.getMemberNames()) {
        const Json::Value& entry = table[product];
        const Json::Value& path = entry["path"];
        const Json::Value& version = entry["version"];
        if (!path.isString() || !version.isString() || !path.asString().starts_with(kFiles)) continue;
        const std::string name = path.asString().substr(kFiles.size());
        // "/files/app.zip" gives "app.zip" and is signed; "/files/shared/app.zip" still holds a
        // slash and is passed over without an error.
        if (name.empty() || name.find('/') != std::string::npos || name.starts_with(".")) continue;
        // The first failure ends the walk; signatures already written stay.
        if (!SignFile(dataFolder + "/files/" + name, product, version.asString(), key)) {
            error = "files/" + name + " cannot be signed";
            return false;
        }
    }
    return true;
}

}  // namespace cloudhost
