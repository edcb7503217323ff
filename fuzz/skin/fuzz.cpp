// The skin builder: any markup is built, laid out and painted, and everything it built is freed.
#include <stdlib.h>

#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/duilib/UIlib.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char arg0[] = "fuzz_skin";
    static char* argv[] = {arg0, nullptr};
    new QApplication(argc, argv);
    // Includes resolve against a folder with nothing in it.
    char folder[] = "/tmp/pyr-fuzz-skin-XXXXXX";
    if (const char* made = mkdtemp(folder)) {
        static const std::string path = made;
        std::atexit([] { std::filesystem::remove_all(path); });
        CPaintManagerUI::SetResourcePath((path + "/").c_str());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Markup only: a name would be looked up as a file.
    std::string text = "<";
    text.append(reinterpret_cast<const char*>(data), size);
    CPaintManagerUI pm;
    pm.Init(nullptr, "fuzz");
    pm.SetClientSize(160, 120);
    CDialogBuilder builder;
    if (CControlUI* root = builder.Create(text.c_str(), nullptr, nullptr, &pm)) {
        pm.AttachDialog(root);
        pm.Render();
    }
    QCoreApplication::processEvents();  // controls removed on the way are freed here
    return 0;
}
