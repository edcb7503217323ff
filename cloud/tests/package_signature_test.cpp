// The trust check of update packages: signatures made by the minisign program, the ones the tests make
// checked by that program, and every way a signature or its file can be wrong.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "cloud/package_signature.h"
#include "cloud/tests/cloud_test_support.h"
#include "cloud/update_folder.h"
#include "cloudhost/package_signing.h"
#include "platform/win/settings.h"

namespace {

// A file that cannot be opened gives an empty string, so a missing golden file shows up later, as
// a key list of the wrong size or an unexpected verdict.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Golden(const char* name) { return Read(std::string(PYR_CLOUD_TEST_DATA) + "/" + name); }

// The span borrows the string's memory, so the string must outlive its use. A temporary, as in
// Bytes(Golden(...)), lasts until the end of the full expression, which is long enough for a call
// that returns only a verdict.
std::span<const std::uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string Line(const std::string& text, int n) {
    std::istringstream in(text);
    std::string line;
    for (int i = 0; i <= n; ++i) std::getline(in, line);
    return line;
}

// Copies the text line by line and swaps only line n, counted from 0, so a case built with it
// differs from the good signature file in that one line.
std::string WithLine(const std::string& text, int n, const std::string& replacement) {
    std::istringstream in(text);
    std::string line, out;
    for (int i = 0; std::getline(in, line); ++i) out += (i == n ? replacement : line) + "\n";
    return out;
}

std::string Base64(const std::string& raw) {
    // The length macro counts the terminating zero: 74 raw bytes need 100 characters and that
    // zero, 101 in all.
    std::string out(sodium_base64_ENCODED_LEN(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // Drops the terminating zero, which would otherwise end up inside the signature line.
    out.resize(out.find('\0'));
    return out;
}

// The K5 keyboard's row: firmware 0102 offered, 0100 installed; what the golden packages are signed for.
PackageBinding K5Row(const std::string& fileName = "golden.bin") {
    // The text "0102" in a signed comment has to equal 0x0102 here, so version digits are
    // hexadecimal.
    return {fileName, "BRENX_2_BX5160_THK05_1", 0x0102, 0x0100, true};
}

std::string Unbase64(const std::string& text) {
    // Base64 never decodes to more bytes than it has characters, so a buffer of the text's length
    // is enough; n then gives the real size.
    std::string raw(text.size(), '\0');
    std::size_t n = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), text.data(), text.size(), nullptr, &n,
                      nullptr, sodium_base64_VARIANT_ORIGINAL);
    raw.resize(n);
    return raw;
}

TEST(PackageSignature, SignaturesMadeByTheMinisignProgramVerify) {
    // The result is 0 on the first initialisation and 1 when an earlier test already did it; only
    // a negative value is a failure.
    ASSERT_GE(sodium_init(), 0);
    const auto keys = ParseTrustedKeys(Golden("golden.pub"));  // the whole public key file
    ASSERT_EQ(keys.size(), 1u);
    const std::string package = Golden("golden.bin");
    EXPECT_EQ(VerifyMinisign(Bytes(package), Golden("golden.bin.minisig"), K5Row(), keys), SignatureVerdict::Valid);
    // The file name is part of what is signed, so the second package needs a row with its own
    // name; with the default row it would be refused as the wrong file.
    EXPECT_EQ(VerifyMinisign(Bytes(Golden("golden_legacy.bin")), Golden("golden_legacy.bin.minisig"),
                             K5Row("golden_legacy.bin"), keys),
              SignatureVerdict::Valid);
}

// Starts from one good package and signature and spoils a single thing per case, so the verdict
// names that cause. The cases that need a differently worded but properly signed comment are
// signed with a fresh key, and trust that key instead.
TEST(PackageSignature, EveryWrongSignatureIsRefused) {
    ASSERT_GE(sodium_init(), 0);
    const auto keys = ParseTrustedKeys(Golden("golden.pub"));
    const std::string package = Golden("golden.bin");
    const std::string sig = Golden("golden.bin.minisig");
    const std::string raw = Unbase64(Line(sig, 1));
    // 2 bytes of algorithm, 8 of key id and 64 of signature make 74. The cases below cut and
    // rebuild the line at offsets 2 and 10, so another size would make them test something else.
    ASSERT_EQ(raw.size(), 74u);
    const std::string keyId = raw.substr(2, 8);
    const auto otherKey = cloudhost::MakeSigningKey();
    const auto otherKeys = ParseTrustedKeys(cloudhost::PublicKeyLine(otherKey));
    std::string tamperedPackage = package;
    // One flipped bit keeps the length, so only the content can give the change away.
    tamperedPackage[0] ^= 1;

    // Trusted comments that bind the package to less than its row, signed by a key of their own.
    auto signedAs = [&](const std::string& comment) {
        // The product and version fields stay empty because the comment passed by pointer is what
        // gets signed. Its signatures are therefore genuine, and a refusal can only come from what
        // the comment says or leaves out.
        return cloudhost::SignBytes(package, {"golden.bin", "", ""}, otherKey, false, &comment);
    };
    PackageBinding otherProduct = K5Row(), newerOffer = K5Row(), newerInstalled = K5Row(), olderOffer = K5Row();
    // Each row departs from the good one just where its case needs it. The package is signed for
    // 0102: an offer of 0103 makes it too old, while an offer of 0101 leaves it valid.
    otherProduct.product = "BRENX_1_BX3210_LRM03_1";
    newerOffer.offeredVersion = 0x0103;
    // The offer is raised to 0104 along with the installed 0103, so the signed 0102 is older than
    // both. The expected verdict, OlderThanInstalled, fixes that the installed version is compared
    // first.
    newerInstalled.installedVersion = 0x0103;
    newerInstalled.offeredVersion = 0x0104;
    olderOffer.offeredVersion = 0x0101;

    // Strings are held by value since most are built on the spot. Some inputs are chosen to
    // isolate one check: 100 asterisks have the right length for 74 bytes, so only the alphabet is
    // wrong, and the product ending in "_10" begins with the expected one, so a prefix comparison
    // would let it pass. The changed comment claims version 0200, yet the verdict is about the
    // global signature: a comment's claims count only once it is verified.
    struct Case {
        const char* what;
        std::string signature;
        std::string bytes;
        PackageBinding row;
        std::vector<MinisignPublicKey> keys;
        SignatureVerdict verdict;
    } cases[] = {
        {"short", sig.substr(0, sig.size() / 2), package, K5Row(), keys, SignatureVerdict::Malformed},
        {"short signature line", WithLine(sig, 1, Line(sig, 1).substr(0, 40)), package, K5Row(), keys, SignatureVerdict::Malformed},
        {"not base64", WithLine(sig, 1, std::string(100, '*')), package, K5Row(), keys, SignatureVerdict::Malformed},
        {"unknown algorithm", WithLine(sig, 1, Base64("XX" + raw.substr(2))), package, K5Row(), keys, SignatureVerdict::Malformed},
        {"no trusted comment", WithLine(sig, 2, "comment: " + Line(sig, 2)), package, K5Row(), keys, SignatureVerdict::Malformed},
        {"empty", "", package, K5Row(), keys, SignatureVerdict::Malformed},
        {"all-zero signature", WithLine(sig, 1, Base64("ED" + keyId + std::string(64, '\0'))), package, K5Row(), keys,
         SignatureVerdict::BadSignature},
        {"all-zero global signature", WithLine(sig, 3, Base64(std::string(64, '\0'))), package, K5Row(), keys,
         SignatureVerdict::BadGlobalSignature},
        {"unknown key id", WithLine(sig, 1, Base64("ED" + std::string(8, '\x5a') + raw.substr(10))), package, K5Row(),
         keys, SignatureVerdict::UnknownKey},
        {"another key trusted", sig, package, K5Row(), otherKeys, SignatureVerdict::UnknownKey},
        {"no key", sig, package, K5Row(), {}, SignatureVerdict::NoTrustedKey},
        {"changed bytes", sig, tamperedPackage, K5Row(), keys, SignatureVerdict::BadSignature},
        {"changed trusted comment",
         WithLine(sig, 2, "trusted comment: timestamp:1\tfile:golden.bin\tproduct:BRENX_2_BX5160_THK05_1\tversion:0200"),
         package, K5Row(), keys, SignatureVerdict::BadGlobalSignature},
        {"signed for another file", sig, package, K5Row("other.bin"), keys, SignatureVerdict::WrongFile},
        {"no file name expected", sig, package, K5Row(""), keys, SignatureVerdict::WrongFile},
        {"signed for another product", sig, package, otherProduct, keys, SignatureVerdict::WrongProduct},
        {"signed for a version older than the one offered", sig, package, newerOffer, keys,
         SignatureVerdict::OlderThanOffered},
        {"signed for a version older than the one installed", sig, package, newerInstalled, keys,
         SignatureVerdict::OlderThanInstalled},
        {"signed for a newer version than offered", sig, package, olderOffer, keys, SignatureVerdict::Valid},
        {"signed for no product", signedAs("timestamp:1\tfile:golden.bin\thashed"), package, K5Row(), otherKeys,
         SignatureVerdict::WrongProduct},
        {"signed for no version", signedAs("timestamp:1\tfile:golden.bin\tproduct:BRENX_2_BX5160_THK05_1\thashed"),
         package, K5Row(), otherKeys, SignatureVerdict::NoVersion},
        {"a version that does not read",
         signedAs("timestamp:1\tfile:golden.bin\tproduct:BRENX_2_BX5160_THK05_1\tversion:01x2\thashed"), package,
         K5Row(), otherKeys, SignatureVerdict::NoVersion},
        {"a product that only begins alike",
         signedAs("timestamp:1\tfile:golden.bin\tproduct:BRENX_2_BX5160_THK05_10\tversion:0102\thashed"), package,
         K5Row(), otherKeys, SignatureVerdict::WrongProduct},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the message
    // gives the case and the verdict's text.
    for (const Case& c : cases) {
        const SignatureVerdict verdict = VerifyMinisign(Bytes(c.bytes), c.signature, c.row, c.keys);
        EXPECT_EQ(verdict, c.verdict) << c.what << ": " << SignatureVerdictText(verdict);
    }
}

// The reasons are told apart in words, for the log and the row that shows them.
TEST(PackageSignature, EveryRefusalHasItsOwnReason) {
    std::set<std::string> texts;
    // Walks the enum by number, so Valid must stay the first value and OlderThanOffered the last,
    // without gaps; a verdict added at the end needs this bound moved. insert reports false for a
    // text already seen.
    for (int v = static_cast<int>(SignatureVerdict::Valid); v <= static_cast<int>(SignatureVerdict::OlderThanOffered); ++v)
        EXPECT_TRUE(texts.insert(SignatureVerdictText(static_cast<SignatureVerdict>(v))).second) << v;
    // Uniqueness alone would let a single "?" through.
    EXPECT_EQ(texts.count("?"), 0u);
}

// Checks the test signer against an independent program, so an error shared by the signer and
// VerifyMinisign cannot hide. It needs minisign on the path.
TEST(PackageSignature, APackageTheTestsSignPassesTheMinisignProgram) {
    TestHome home;
    const auto key = cloudhost::MakeSigningKey();
    const std::string file = home / "package.bin";
    // The temporary stream closes at the end of the statement, so all 100003 bytes are on disk
    // before the file is signed.
    std::ofstream(file, std::ios::binary) << std::string(100000, 'x') << "end";
    ASSERT_TRUE(cloudhost::SignFile(file, "BRENX_2_BX5160_THK05_1", "0102", key));
    std::ofstream(home / "key.pub") << cloudhost::PublicKeyFile(key);
    // No signature is named: minisign looks for it beside the package, under the package's name
    // plus ".minisig", where SignFile put it.
    const std::string command = "minisign -V -q -p '" + (home / "key.pub") + "' -m '" + file + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(VerifyMinisign(Bytes(Read(file)), Read(file + kSignatureSuffix), K5Row("package.bin"),
                             ParseTrustedKeys(cloudhost::PublicKeyLine(key))),
              SignatureVerdict::Valid);
    // The other format too.
    std::ofstream(file + kSignatureSuffix)
        << cloudhost::SignBytes(Read(file), {"package.bin", "BRENX_2_BX5160_THK05_1", "0102"}, key, true);
    // The same command now reads the signature file just overwritten with the legacy format.
    EXPECT_EQ(std::system(command.c_str()), 0) << "legacy";
}

TEST(PackageSignature, TheSettingHoldsOneOrMoreKeys) {
    TestHome home;
    const auto a = cloudhost::MakeSigningKey(), b = cloudhost::MakeSigningKey();
    EXPECT_TRUE(ReadTrustedUpdateKeys().empty());
    // Keys may be separated by commas or semicolons, and an entry that is no key is skipped
    // without losing those around it: three entries give two keys.
    WriteSettingString(kUpdateKeySettingsKey, kUpdatePublicKeyValue,
                       cloudhost::PublicKeyLine(a) + ", not-a-key;" + cloudhost::PublicKeyLine(b));
    const auto keys = ReadTrustedUpdateKeys();
    ASSERT_EQ(keys.size(), 2u);
    // The order of the setting is kept: the first key is recognised by its id, the second by its
    // key bytes.
    EXPECT_TRUE(std::equal(a.keyId.begin(), a.keyId.end(), keys[0].keyId.begin()));
    EXPECT_TRUE(std::equal(b.publicKey.begin(), b.publicKey.end(), keys[1].key.begin()));
    // A whole ".pub" file, comment line and all, reads as its one key.
    EXPECT_EQ(ParseTrustedKeys(cloudhost::PublicKeyFile(a)).size(), 1u);
}

// The name is the last path segment, percent-decoded, without query or fragment. Names that could
// leave a folder come back empty: "%2e%2e" decodes to ".." and "a%2Fb" to "a/b". An empty name is
// then refused by the signature check as the wrong file.
TEST(PackageSignature, TheFileNameComesFromThePackageUrl) {
    struct Case {
        const char* url;
        const char* name;
    } cases[] = {
        {"http://127.0.0.1:8080/files/K5_0102.bin", "K5_0102.bin"},
        {"http://h/files/a%20b.bin?token=1#x", "a b.bin"},
        {"https://h/setup.exe", "setup.exe"},
        {"http://h/files/", ""},
        {"http://h", ""},
        {"http://h/files/%2e%2e", ""},
        {"http://h/files/a%2Fb", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PackageFileNameOfUrl(c.url), c.name) << c.url;
}

// What is checked is a sealed copy: changing the file afterwards changes nothing the copy holds.
TEST(PackageSignature, TheCheckedBytesAreASealedCopy) {
    TestHome home;
    const auto key = cloudhost::MakeSigningKey();
    const auto keys = ParseTrustedKeys(cloudhost::PublicKeyLine(key));
    // The name on disk differs from the signed "K5_0102.bin" on purpose: the signature is matched
    // with the row's name, not with the path.
    const std::string file = home / "K5.exe";
    const std::string original = "firmware bytes";
    std::ofstream(file, std::ios::binary) << original;
    const std::string sig = cloudhost::SignBytes(original, {"K5_0102.bin", "BRENX_2_BX5160_THK05_1", "0102"}, key);
    const PackageBinding row = K5Row("K5_0102.bin");

    CVerifiedPackage package;
    ASSERT_EQ(CVerifiedPackage::Open(file, sig, row, keys, package), SignatureVerdict::Valid);
    // Rewrites the same file in place, so a descriptor of the file itself would now show the new
    // bytes.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "other bytes!!";
    // Eight bytes more than the original, so a read of exactly 14 also shows that nothing follows
    // them.
    std::string held(original.size() + 8, '\0');
    EXPECT_EQ(pread(package.Fd(), held.data(), held.size(), 0), static_cast<ssize_t>(original.size()));
    EXPECT_EQ(held.substr(0, original.size()), original);
    EXPECT_EQ(pwrite(package.Fd(), "x", 1, 0), -1) << "the copy is sealed";
    EXPECT_EQ(package.Size(), original.size());

    // The file as it is now fails; a link in its place is not followed.
    CVerifiedPackage again;
    EXPECT_EQ(CVerifiedPackage::Open(file, sig, row, keys, again), SignatureVerdict::BadSignature);
    EXPECT_FALSE(again.IsOpen());
    std::filesystem::create_symlink(file, home / "link.exe");
    // The link leads to the changed file, so following it would give BadSignature; Unreadable
    // shows that the link itself was refused.
    EXPECT_EQ(CVerifiedPackage::Open(home / "link.exe", sig, row, keys, again), SignatureVerdict::Unreadable);
    EXPECT_EQ(CVerifiedPackage::Open(home / "missing.exe", sig, row, keys, again), SignatureVerdict::Unreadable);
    // The bytes are wrong here too, but an empty key list is reported first.
    EXPECT_EQ(CVerifiedPackage::Open(file, sig, row, {}, again), SignatureVerdict::NoTrustedKey);
}

TEST(UpdateFolder, OnlyAPrivateFolderOfThisUserIsUsed) {
    TestHome home;
    const std::string parent = home / "data/";
    std::filesystem::create_directories(parent);
    // Set explicitly because the mode of a created folder depends on the umask.
    chmod(parent.c_str(), 0700);
    const std::string folder = PrivateUpdateFolder(parent);
    ASSERT_EQ(folder, parent + "UpdateData/");
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // An existing folder with wider rights is refused, not tightened.
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(PrivateUpdateFolder(parent), "") << "readable by others";
    std::filesystem::remove(folder);
    std::filesystem::create_directories(home / "elsewhere");
    // The target is private, so being a link is the only ground for refusal.
    chmod((home / "elsewhere").c_str(), 0700);
    std::filesystem::create_directory_symlink(home / "elsewhere", parent + "UpdateData");
    EXPECT_EQ(PrivateUpdateFolder(parent), "") << "a link in its place";
    // Without the trailing slash the link itself is removed, not the folder it leads to.
    std::filesystem::remove(parent + "UpdateData");
    chmod(parent.c_str(), 0777);
    EXPECT_EQ(PrivateUpdateFolder(parent), "") << "a parent others can write to";
    EXPECT_EQ(PrivateUpdateFolder(""), "");
}

}  // namespace
