// pyr-sign-update-packages DATA_FOLDER PUBLIC_KEY_FILE: signs every package that the data folder's
// updates.json offers from its files/ folder with a key made for this call, each for its file name,
// product and version, and writes the key's public half as a minisign public key file. The secret half
// is never written anywhere: the run command signs its stand-in packages this way, once per run.
#include <cstdio>
#include <fstream>
#include <string>

#include "cloudhost/package_signing.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pyr-sign-update-packages DATA_FOLDER PUBLIC_KEY_FILE\n");
        return 2;
    }
    const cloudhost::SigningKey key = cloudhost::MakeSigningKey();
    if (key.publicKey == decltype(key.publicKey){}) {
        std::fprintf(stderr, "pyr-sign-update-packages: no key can be made\n");
        return 1;
    }
    std::string error;
    if (!cloudhost::SignPackages(argv[1], key, error)) {
        std::fprintf(stderr, "pyr-sign-update-packages: %s\n", error.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::trunc);
    out << cloudhost::PublicKeyFile(key);
    if (!out.flush()) {
        std::fprintf(stderr, "pyr-sign-update-packages: %s cannot be written\n", argv[2]);
        return 1;
    }
    return 0;
}
