// What the settings window's tests share: a cloudhost with signed stand-in packages, the key trusted
// through the setting, the device-model rows the window is given, and clicks on its controls.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/tests/test_support.h"
#include "app/tests/window_support.h"
#include "cloud/package_signature.h"
#include "cloud/set_wnd.h"
#include "cloudhost/cloudhost_process.h"
#include "cloudhost/package_signing.h"
#include "platform/win/settings.h"

namespace setwndtest {

inline DeviceModelInfo ModelRow(int index, int version) {
    DeviceModelInfo row = kDeviceModelTable[static_cast<std::size_t>(index)];
    row.currentVersion = version;
    return row;
}
inline constexpr int kRowM3 = 7;
inline constexpr int kRowK5 = 9;
inline constexpr int kRowApp = 25;

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A cloudhost data folder whose packages are the stand-ins, signed with a key the setting trusts.
class SignedCloud {
public:
    explicit SignedCloud(const std::string& folder) : m_folder(folder), m_key(cloudhost::MakeSigningKey()) {
        std::filesystem::create_directories(m_folder + "/files");
        WriteSettingString(kUpdateKeySettingsKey, kUpdatePublicKeyValue, cloudhost::PublicKeyLine(m_key));
    }
    // Copies a stand-in in as files/<name> and signs it for the product and version (with another key
    // when given).
    void AddPackage(const std::string& name, const char* program, const std::string& appKey, const std::string& version,
                    const cloudhost::SigningKey* signer = nullptr) {
        const std::string path = m_folder + "/files/" + name;
        std::filesystem::copy_file(program, path, std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(cloudhost::SignFile(path, appKey, version, signer ? *signer : m_key));
    }
    // Signs files/<name> again, for what package says (another file, product or version than it is
    // offered as).
    void SignAs(const std::string& name, const cloudhost::PackageIdentity& package) {
        const std::string path = m_folder + "/files/" + name;
        std::ofstream(path + kSignatureSuffix, std::ios::binary | std::ios::trunc)
            << cloudhost::SignBytes(ReadFile(path), package, m_key);
    }
    // One entry of updates.json: {"<key>": {...}} without the braces around all.
    static std::string Entry(const std::string& appKey, int deviceId, const std::string& file, const std::string& version) {
        return "\"" + appKey + "\": {\"device_id\": " + std::to_string(deviceId) + ", \"name\": \"" + file +
               "\", \"path\": \"/files/" + file + "\", \"version\": \"" + version + "\", \"version_name\": \"" +
               version + "\"}";
    }
    void Serve(const std::string& entries) {
        std::ofstream(m_folder + "/updates.json") << "{" << entries << "}";
        m_host = std::make_unique<cloudhost::CloudHostProcess>(PYR_CLOUDHOST, m_folder);
        ASSERT_GT(m_host->Port(), 0);
        setenv("PYR_CLOUD_SERVER", m_host->Server().c_str(), 1);
    }
    void Stop() {
        if (m_host) m_host->Stop();
    }
    const std::string& Folder() const { return m_folder; }
    ~SignedCloud() { unsetenv("PYR_CLOUD_SERVER"); }

private:
    std::string m_folder;
    cloudhost::SigningKey m_key;
    std::unique_ptr<cloudhost::CloudHostProcess> m_host;
};

inline bool Click(WindowImplBase& wnd, const char* name) {
    CControlUI* c = wnd.GetPaintManager()->FindControl(name);
    if (!c) return false;
    wnd.GetPaintManager()->SendNotify(c, DUI_MSGTYPE_CLICK);
    return true;
}

inline bool Shown(WindowImplBase& wnd, const char* name) {
    CControlUI* c = wnd.GetPaintManager()->FindControl(name);
    return c && c->IsVisible() && c->IsEnabled();
}

inline int State(CSetWnd& wnd, int row) {
    CUpdateInfoListItemUI* r = wnd.Row(row);
    return r ? r->GetState() : -1;
}

}  // namespace setwndtest
