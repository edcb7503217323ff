// Razov Iriz on the main window with the host keyboard and mouse on a device host: the mouse's event opens
// the scenario prompts in turn, an agreed prompt changes the active game's profile, the pages and the
// mouse's record of that game, a cancelled one nothing; a new screen is offered its DPI.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <json/reader.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/default_files.h"
#include "app/main_wnd.h"
#include "app/program_values.h"
#include "app/tests/host_window_fixture.h"
#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/main_messages.h"
#include "emulator/drivers/driver_host.h"
#include "gamemode/smart_eyes_wnd.h"
#include "pages/host_device_settings.h"
#include "platform/hid/host/host_backend.h"
#include "platform/win/desktop_input.h"
#include "platform/win/time.h"

namespace {

using apptest::PumpUntil;
// The condition never holds, so events are run for the full time.
void Pump(int ms) { PumpUntil([] { return false; }, ms); }

constexpr int kActive = 2;  // the third bar game, on profile slot 2
constexpr const char* kActiveGame = "Default_Game3";
// Each game's record takes 128 bytes of the mouse's settings memory, so slot 2 begins at byte 256.
constexpr std::size_t kRecord = kActive * 128;
constexpr int kStage = 2;

// Indexed by scenario number: 0 asks about a started game client, 1 about the time being 22
// o'clock, 2 about a media player and 3 about office software.
const char* const kQuestions[] = {"检测到您已启动游戏客户端,是否需要设置？", "目前为夜间22点,是否需要设置？",
                                  "检测到您已启动多媒体播放器,是否需要设置？", "检测到您已启动办公软件,是否需要设置？"};

// Starts the window on an edited copy of the default data and offers the tests three things to
// compare: the profile file, the pages and the bytes in the mouse's memory. Triggers such as
// Scenario or MouseEvent are functions that Prompt runs, so that it is ready to answer before
// anything opens.
class SmartEyesTest : public ::testing::Test, protected apptest::HostWindowFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartHost(local.SocketPath()));
        // The files have to be in place and edited before the main window starts, as it takes the
        // active game, the prompt switches and the profile from them.
        folder = ProvisionDefaultData();
        Json::Value list = CJsonFile::Load(folder + "brenx_gm.config");
        list["GmHardwareSelectIndex"] = kActive;
        ASSERT_TRUE(CJsonFile::Save(folder + "brenx_gm.config", list));
        Json::Value special = CJsonFile::Load(folder + "brenx_special_gm.config");
        ASSERT_TRUE(special.isObject());
        special["SmartEyesInfo"]["ActivateSmartEyes"] = activated;
        special["SmartEyesInfo"]["StarteSmartEyes"] = true;
        ASSERT_TRUE(CJsonFile::Save(folder + "brenx_special_gm.config", special));
        Json::Value p = Profile();
        // These starting values differ from what the prompts set (DPI 1000, 1600 or 800, report
        // stage 2), so a check cannot pass on a value that was there before.
        p["Device"][1]["DPIStages"]["StageActive"] = kStage;
        p["Device"][1]["DPIStages"]["StageDPIs"][kStage]["StageDPIX"] = 3200;
        p["Device"][1]["DPIStages"]["StageDPIs"][kStage]["StageDPIY"] = 3200;
        p["Device"][1]["ReportStages"]["StageActive"] = 3;
        ASSERT_TRUE(CJsonFile::Save(ProfilePath(), p));

        keyboard = local.Devices().Plug("host-keyboard").at(0);
        mouse = local.Devices().Plug("host-mouse").at(0);
        // Open channels are not enough: the wait also needs the profile to have reached the
        // device. The DPI of stage 2 begins at byte 16 + 9 x 2 = 34 of the record, and the low
        // byte of 3200 (0x0C80) is 0x80.
        ASSERT_TRUE(StartMainWindow([&] {
            return wnd->KeyboardChannel().IsOpen() && wnd->MouseChannel().IsOpen() &&
                   Settings()[kRecord + 16 + 9 * kStage] == (3200 & 0xFF);
        }));
        ASSERT_TRUE(wnd->UsageStatistics().GetStartSmartEyes());
        ASSERT_EQ(wnd->GameModes().activeIndex, kActive);
    }
    void TearDown() override { EndHost(); }

    std::string ProfilePath() { return folder + kActiveGame + ".json"; }
    Json::Value Profile() { return CJsonFile::Load(ProfilePath()); }
    std::vector<std::uint8_t> Settings() {
        // When there is no dump, 2048 zero bytes stand in, so callers can index into the record
        // and the wait at start-up simply goes on.
        return local.Devices().Dump(mouse, "settings").value_or(std::vector<std::uint8_t>(2048));
    }
    // The named control must exist, because the result of Find is used at once.
    CSliderUI* Slider(const std::string& name) { return static_cast<CSliderUI*>(Find(name)->GetInterface(DUI_CTR_SLIDER)); }

    // Runs trigger and answers the prompt that opens from inside its modal run: whileOpen, then the rows
    // (1 to 6) ticked and the button pressed. Returns the prompt's question, "" when none opened.
    std::string Prompt(const std::function<void()>& trigger, std::vector<int> rows, const char* button,
                       const std::function<void()>& whileOpen = {}) {
        std::string question;
        bool answered = false;
        // A prompt runs an event loop of its own, so code after the trigger may not get its turn
        // until the prompt has closed. A timer still fires inside that loop and can answer from
        // there.
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            CSmartEyesWnd* p = wnd->SmartEyesPrompt();
            // Until the prompt exists and has had its first layout, a tick does nothing and the
            // next one, 5 ms later, looks again.
            if (answered || !p || p->GetPaintManager()->IsFirstLayoutPending()) return;
            // Set before anything else, since whileOpen may run events itself and must not cause a
            // second answer.
            answered = true;
            poll.stop();
            CPaintManagerUI* pm = p->GetPaintManager();
            if (CControlUI* q = pm->FindControl("smart_eyes_tishi")) question = q->GetText().str();
            // Copied now, because the test looks at this text only after the prompt has gone.
            if (CControlUI* r = pm->FindControl("smart_function_tishi_5")) rowFive = r->GetText().str();
            // Runs before the rows are ticked, so it sees the prompt as it opened and can still
            // press or tick things of its own.
            if (whileOpen) whileOpen();
            for (int n : rows)
                if (CControlUI* c = pm->FindControl(("Start_function_check_" + std::to_string(n)).c_str()))
                    static_cast<COptionUI*>(c->GetInterface(DUI_CTR_OPTION))->Selected(true, true);
            if (CControlUI* b = pm->FindControl(button)) b->Activate();
        });
        poll.start();
        trigger();
        // Waits for the answer and also for the prompt to be gone. When nothing opens, the 3
        // seconds run out and the question stays empty, which is how tests show that no prompt
        // came.
        PumpUntil([&] { return answered && wnd->SmartEyesPrompt() == nullptr; }, 3000);
        poll.stop();
        // An agreed prompt can queue writes to the devices. Waiting for them here lets the caller
        // read the mouse's memory straight away.
        EXPECT_TRUE(PumpUntil([&] { return wnd->DeviceQueuesIdle(); }));
        return question;
    }
    std::function<void()> Scenario(int n) {
        // Posted rather than sent, so the trigger returns at once and the prompt opens from the
        // event loop that Prompt runs next.
        return [this, n] { ::PostMessage(wnd->GetHWND(), UWM_SMARTEYES_SCENARIO_MSG, static_cast<WPARAM>(n), 0); };
    }
    std::function<void()> Display(int width, int height) {
        // The width goes in the low word and the height in the high word. The shift binds tighter
        // than the |, so 1920 x 1080 becomes 0x04380780.
        return [this, width, height] {
            ::PostMessage(wnd->GetHWND(), 0x007E, 32, static_cast<LPARAM>(height) << 16 | width);
        };
    }
    std::function<void()> MouseEvent() {
        // The event enters at the device, so it passes through the mouse channel on its way to the
        // window, whereas Scenario posts to the window directly.
        return [this] { ASSERT_TRUE(local.Devices().SendInput(mouse, 0x404)); };
    }

    std::string rowFive;
    // A derived fixture can change this in its constructor, since SetUp reads it only afterwards.
    bool activated = true;  // "ActivateSmartEyes" at start-up
    emu::DriverHost local;
    std::string folder;
    int keyboard = 0;
    int mouse = 0;
};

TEST_F(SmartEyesTest, TheMouseEventOpensTheScenariosInTurnAndNoneWhileOneIsOpen) {
    const int expected[] = {0, 1, 2, 3};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Prompt(MouseEvent(), {}, "canlce_function_btn"), kQuestions[expected[i]]) << i + 1;
    // The fifth opens scenario 0 again; an event while it is open opens nothing, but takes its turn.
    int nested = 0;
    EXPECT_EQ(Prompt(MouseEvent(), {}, "canlce_function_btn", [&] {
        // This event arrives while the fifth prompt is still up; the 400 ms give it time to travel
        // from the device to the window.
        ASSERT_TRUE(local.Devices().SendInput(mouse, 0x404));
        Pump(400);
        nested = wnd->UsageStatistics().IsPromptOpen();
    }), kQuestions[0]);
    EXPECT_EQ(nested, 1);
    // A prompt that had only been put off until the first one closed would appear during this
    // wait.
    Pump(300);
    EXPECT_EQ(wnd->SmartEyesPrompt(), nullptr);
    EXPECT_FALSE(wnd->UsageStatistics().IsPromptOpen());
    // The event that opened nothing used up the turn of scenario 1, so the next one opens scenario
    // 2.
    EXPECT_EQ(Prompt(MouseEvent(), {}, "canlce_function_btn"), kQuestions[2]);
}

TEST_F(SmartEyesTest, AnAgreedGameClientPromptSetsTheDpiReportRateAndSpectrumSync) {
    // Row 4 covers the DPI and the report rate, row 2 the synchronised light.
    ASSERT_EQ(Prompt(Scenario(0), {2, 4}, "agree_function_btn"), kQuestions[0]);
    const Json::Value p = Profile();
    const Json::Value& mouseElement = p["Device"][1];
    EXPECT_EQ(mouseElement["DPIStages"]["StageDPIs"][kStage]["StageDPIX"].asInt(), 1000);
    EXPECT_EQ(mouseElement["DPIStages"]["StageDPIs"][kStage]["StageDPIY"].asInt(), 1000);
    EXPECT_EQ(mouseElement["ReportStages"]["StageActive"].asInt(), 2);
    for (Json::ArrayIndex i = 0; i < 5; ++i) EXPECT_TRUE(p["SynchroLight"]["deviceinfo"][i]["SynchroFlags"].asBool()) << i;
    EXPECT_EQ(p["SynchroLight"]["LightInfo"]["SelectItem"].asInt(), 3);
    EXPECT_EQ(p["SynchroLight"]["LightInfo"]["Light"].asInt(), 3);
    // The page controls and the shared settings must follow the profile, or the window would go on
    // showing the old values.
    EXPECT_EQ(Slider("brenx_DPI_slider_2")->GetValue(), 1000);
    EXPECT_EQ(Find("brenx_DPI_edit_2")->GetText().str(), "1000");
    EXPECT_EQ(HostSettings().syncLight.mode, 3);
    const auto ms = Settings();
    // Byte 11 of the record holds the active report stage.
    EXPECT_EQ(ms[kRecord + 11], 2);
    // Bytes 34 to 37 hold the DPI of stage 2, X before Y and each low byte first: 1000 is 0x03E8,
    // hence E8 03 twice.
    const std::vector<std::uint8_t> dpi(ms.begin() + kRecord + 34, ms.begin() + kRecord + 38);
    EXPECT_EQ(dpi, (std::vector<std::uint8_t>{0xE8, 0x03, 0xE8, 0x03}));
}

TEST_F(SmartEyesTest, ACancelledOrUntickedPromptChangesNothing) {
    struct Case {
        int scenario;
        std::vector<int> rows;
        const char* button;
    };
    // The first four cases tick rows and leave by a cancel or close button, so the ticks alone
    // must have no effect. The last one agrees with nothing ticked.
    const Case cases[] = {
        {0, {2, 4}, "canlce_function_btn"}, {1, {2}, "closebtn"}, {2, {1, 2}, "function_closebtn"},
        {3, {1}, "canlce_function_btn"},    {0, {}, "agree_function_btn"},
    };
    // Kept as text, not as parsed values, so that even a rewrite with the same content in another
    // layout would show.
    const std::string before = CJsonFile::ReadText(ProfilePath());
    const auto record = Settings();
    for (const Case& c : cases) {
        ASSERT_EQ(Prompt(Scenario(c.scenario), c.rows, c.button), kQuestions[c.scenario]) << c.scenario;
        EXPECT_EQ(CJsonFile::ReadText(ProfilePath()), before) << c.scenario << " " << c.button;
        EXPECT_TRUE(Settings() == record) << c.scenario << " " << c.button;
    }
}

TEST_F(SmartEyesTest, NightMediaAndOfficePromptsChangeTheirParts) {
    const Json::Value factory = CJsonFile::Load(CMainWnd::GetDefaultDataFolder().str() + "DefaultGame.json");
    // Taken before the night prompt, so the later comparison covers both that prompt and the media
    // one.
    const int lightsBefore = Profile()["Device"][0]["LightInfo"]["SelectItem"].asInt();

    ASSERT_EQ(Prompt(Scenario(1), {2}, "agree_function_btn"), kQuestions[1]);
    // The profile is a copy read from the file, so it has to be loaded again after each prompt.
    Json::Value p = Profile();
    for (Json::ArrayIndex n = 0; n < 5; ++n) {
        EXPECT_EQ(p["Device"][n]["LightInfo"]["Light"].asInt(), 2) << n;
        EXPECT_EQ(p["Device"][n]["LightInfo"]["Speed"].asInt(), 1) << n;
    }
    // The same row also sets three values of the headset, which is element 3.
    for (const char* k : {"master", "right", "left"}) EXPECT_EQ(p["Device"][3]["SystemStages"][k].asInt(), 20) << k;
    EXPECT_EQ(HostSettings().mouseLight.light.brightness, 2);
    EXPECT_EQ(HostSettings().syncLight.speed, 1);

    // The media keys only: every light effect stays.
    ASSERT_EQ(Prompt(Scenario(2), {1}, "agree_function_btn"), kQuestions[2]);
    p = Profile();
    EXPECT_EQ(p["Device"][1]["KeyList"][3]["Assignment"].asInt(), 0x30B600);
    EXPECT_EQ(p["Device"][1]["KeyList"][4]["Assignment"].asInt(), 0x30B500);
    EXPECT_EQ(p["Device"][1]["KeyList"][2]["Assignment"].asInt(), 0x30CD00);
    EXPECT_EQ(p["Device"][0]["LightInfo"]["SelectItem"].asInt(), lightsBefore);

    ASSERT_EQ(Prompt(Scenario(3), {1}, "agree_function_btn"), kQuestions[3]);
    p = Profile();
    // The media prompt above changed three of the mouse's keys, so equality with the factory list
    // shows that the office prompt put them back. This step relies on running after that one.
    EXPECT_EQ(p["Device"][1]["KeyList"], factory["Device"][1]["KeyList"]);
    EXPECT_EQ(p["Device"][0]["KeyList"], factory["Device"][0]["KeyList"]);
}

TEST_F(SmartEyesTest, ANewScreenIsOfferedTheDpiOfItsSize) {
    struct Case {
        int width, height, dpi;
        const char* question;
    };
    // 1920 x 1080 gets the question for 2K and above, 1600 x 1200 the one for below 2K although it
    // has more lines, so height alone does not decide. The second case starts from the 1600 DPI
    // the first one set.
    const Case cases[] = {
        {1920, 1080, 1600, "侦测到最新的屏幕分辨率为2K以上,是否更新如下设置？"},
        {1600, 1200, 800, "侦测到最新的屏幕分辨率为2K以下,是否更新如下设置？"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Prompt(Display(c.width, c.height), {5}, "agree_function_btn"), c.question) << c.width;
        // The row names the value it would set, so the offer and the result are checked against
        // the same number.
        EXPECT_EQ(rowFive, "将正在使用的DPI档位值修改为" + std::to_string(c.dpi));
        EXPECT_EQ(Profile()["Device"][1]["DPIStages"]["StageDPIs"][kStage]["StageDPIX"].asInt(), c.dpi) << c.width;
        EXPECT_EQ(Slider("brenx_DPI_slider_2")->GetValue(), c.dpi);
        const auto ms = Settings();
        // The two bytes are put together low byte first: 1600 is 0x0640, read as 0x40 | 0x06 << 8.
        EXPECT_EQ(ms[kRecord + 34] | ms[kRecord + 35] << 8, c.dpi);
        EXPECT_EQ(ms[kRecord + 36] | ms[kRecord + 37] << 8, c.dpi);
        EXPECT_EQ(screenWidth, c.width);
    }
}

TEST_F(SmartEyesTest, AnActiveStageTheRecordDoesNotHoldChangesNoDpi) {
    Json::Value p = Profile();
    p["Device"][1]["DPIStages"]["StageActive"] = 7;
    ASSERT_TRUE(CJsonFile::Save(ProfilePath(), p));
    const auto record = Settings();
    ASSERT_EQ(Prompt(Scenario(0), {4}, "agree_function_btn"), kQuestions[0]);
    p = Profile();
    EXPECT_EQ(p["Device"][1]["DPIStages"]["StageDPIs"].size(), Profile()["Device"][1]["DPIStages"]["StageDPIs"].size());
    // Writing through JsonCpp's operator[] creates a missing element, so setting a DPI on stage 7
    // would have lengthened the list instead of failing.
    EXPECT_FALSE(p["Device"][1]["DPIStages"]["StageDPIs"].isValidIndex(7));
    EXPECT_EQ(p["Device"][1]["ReportStages"]["StageActive"].asInt(), 2);
    const auto after = Settings();
    EXPECT_EQ(after[kRecord + 11], 2);
    // No stage bytes anywhere changed: only the report-rate byte.
    int changed = 0;
    // Each byte that differs adds one. Byte 11 of the record is left out because row 4 still sets
    // the report rate.
    for (std::size_t i = 0; i < after.size(); ++i) changed += after[i] != record[i] && i != kRecord + 11;
    EXPECT_EQ(changed, 0);
}

TEST_F(SmartEyesTest, NoPromptOpensWhilePromptsAreSwitchedOff) {
    wnd->UsageStatisticsForTesting().SetStartSmartEyes(false);
    // All the triggers go out in one run, so a single prompt from one of them would be answered
    // and its question returned in place of the empty string.
    EXPECT_EQ(Prompt([&] {
        for (int n : {0, 1, 2, 3}) Scenario(n)();
        Display(1920, 1080)();
    }, {}, "agree_function_btn"), "");
    // Scenarios without a prompt leave the flag clear.
    wnd->UsageStatisticsForTesting().SetStartSmartEyes(true);
    // Number 5 is left out of this list, as it is the scenario that offers learned settings and
    // does open a prompt.
    EXPECT_EQ(Prompt([&] {
        for (int n : {4, 6, 7, 8, 9}) Scenario(n)();
    }, {}, "agree_function_btn"), "");
    EXPECT_FALSE(wnd->UsageStatistics().IsPromptOpen());
}

}  // namespace

namespace {

// Learned: stage 2 three times and 0 once; DPIs 800 twice, 1000 once; key 0 of the mouse play/pause twice;
// the mouse's effect 10 (a custom light) with brightness 3, and one custom-light step of mode 2.
void Learn(CUsageStatistics& u) {
    for (int i : {0, 2, 4}) u.SetSenseFlag(i, true);
    // Stage 2 and 800 DPI each lead their counts, with stage 0 and 1000 next. The apply pairs them
    // by rank: stage 2 gets 800 and stage 0 gets 1000.
    for (int s : {2, 0, 2, 2}) u.AddActiveStage(s);
    for (int dpi : {800, 1000, 800}) u.AddStageDpi(dpi);
    for (int i = 0; i < 2; ++i) u.AddKeyUsage(1, 0, KeyUsageRecord::FromAssignment(0x30CD00));
    for (int i = 0; i < 2; ++i) {
        u.AddLightModeCount(1, 10);
        u.AddLightBrightnessCount(1, 3);
    }
    u.AddStepModeCount(1, 0, 2);
    // The recommendations are drawn from the counts, so they come after all the Add calls.
    u.RecommendDpi();
    u.RecommendKeys(1);
    u.RecommendLight(1);
    u.RecommendCustomLight(1);
}

}  // namespace

TEST_F(SmartEyesTest, AnAcceptedApplyWritesTheProfileTheLightAndItsIndex) {
    Json::Value index;
    // An existing light takes position 0, so the recommended one is appended at position 1 and its
    // effect number becomes 9 + 1 = 10.
    index["LightInfo"][1][0]["LightName"] = "mine";
    index["LightInfo"][1][0]["Guid"] = "mine1";
    ASSERT_TRUE(CJsonFile::Save(folder + "brenx_light.config", index));
    // Loaded ahead of the apply, so that stage 1 and key 1, for which nothing was learned, can be
    // compared with what they held.
    const Json::Value before = CJsonFile::Load(folder + "smart_eyes.json");
    ASSERT_TRUE(before.isObject());
    CUsageStatistics& u = wnd->UsageStatisticsForTesting();
    Learn(u);
    wnd->SmartEyesApply(0x0B);

    const Json::Value p = CJsonFile::Load(folder + "smart_eyes.json");
    const Json::Value& mouseElement = p["Device"][1];
    EXPECT_EQ(mouseElement["DPIStages"]["StageActive"].asInt(), 2);
    EXPECT_EQ(mouseElement["DPIStages"]["StageDPIs"][2]["StageDPIX"].asInt(), 800);
    EXPECT_EQ(mouseElement["DPIStages"]["StageDPIs"][0]["StageDPIY"].asInt(), 1000);
    EXPECT_EQ(mouseElement["DPIStages"]["StageDPIs"][1], before["Device"][1]["DPIStages"]["StageDPIs"][1])
        << "a stage without a counted DPI keeps its own";
    EXPECT_EQ(mouseElement["KeyList"][0]["Assignment"].asInt(), 0x30CD00);
    EXPECT_EQ(mouseElement["KeyList"][1], before["Device"][1]["KeyList"][1]);
    EXPECT_EQ(mouseElement["LightInfo"]["SelectItem"].asInt(), 9 + 1) << "the custom light at position 1";
    EXPECT_EQ(mouseElement["LightInfo"]["Light"].asInt(), 3);

    const Json::Value lights = CJsonFile::Load(folder + "brenx_light.config");
    ASSERT_EQ(lights["LightInfo"][1].size(), 2u);
    EXPECT_EQ(lights["LightInfo"][1][0]["Guid"].asString(), "mine1");
    EXPECT_EQ(lights["LightInfo"][1][1]["LightName"].asString(), "recommend custom light");
    // The id is not known in advance, so the expected document takes it from the list entry, which
    // also proves that entry and file name agree.
    const std::string guid = lights["LightInfo"][1][1]["Guid"].asString();
    Json::Value golden;
    // Only LEDREGMode comes from what was learned, the one step of mode 2; the rest are the values
    // a recommended step is written with.
    Json::Reader().parse(R"({"Guid": ")" + guid + R"(", "LEDEffectList": [{"ActualCyle": 0, "Cyle": 0, "CyleTime": 0,
        "Time": 5000, "LEDREGMode": 2, "LEDBrightness": 0, "LEDSpeed": 0, "LEDDirection": 0, "LEDMultiColor": 0,
        "red": 0, "green": 0, "blue": 0}]})", golden);
    EXPECT_EQ(CJsonFile::Load(folder + guid + ".light"), golden);
    EXPECT_EQ(u.GetActiveStageCountSize(), 0) << "the statistics start again";
    EXPECT_EQ(u.GetKeyUsageCount(1, 0), 0u);

    // A second apply finds the entry and rewrites the same light.
    Learn(u);
    wnd->SmartEyesApply(0x02);
    // Still two entries: a third would mean that the second apply had added the recommended light
    // again.
    EXPECT_EQ(CJsonFile::Load(folder + "brenx_light.config")["LightInfo"][1].size(), 2u);
}

TEST_F(SmartEyesTest, UnreadableLightListAndProfileAreKeptAside) {
    const std::string brokenLights = "{ \"LightInfo\": ";
    const std::string brokenProfile = "{ \"Device\": [";
    ASSERT_TRUE(CJsonFile::SaveText(folder + "brenx_light.config", brokenLights));
    ASSERT_TRUE(CJsonFile::SaveText(folder + "smart_eyes.json", brokenProfile));
    CUsageStatistics& u = wnd->UsageStatisticsForTesting();
    Learn(u);
    wnd->SmartEyesApply(0x0B);
    // The two files fare differently. The unreadable list stays in place with its text unchanged,
    // while the text of the unreadable profile is kept under .bad and a readable profile takes its
    // name.
    EXPECT_EQ(CJsonFile::ReadText(folder + "brenx_light.config"), brokenLights);
    EXPECT_EQ(CJsonFile::ReadText(folder + "smart_eyes.json.bad"), brokenProfile);
    const Json::Value factory = CJsonFile::Load(CMainWnd::GetDefaultDataFolder().str() + "smart_eyes.json");
    const Json::Value p = CJsonFile::Load(folder + "smart_eyes.json");
    ASSERT_TRUE(p.isObject());
    // No custom light was written: the recommended custom-light effect leaves the mouse's effect as it was.
    EXPECT_EQ(p["Device"][1]["LightInfo"]["SelectItem"], factory["Device"][1]["LightInfo"]["SelectItem"]);
    // Brightness and DPI do not depend on the custom light, so they are still written.
    EXPECT_EQ(p["Device"][1]["LightInfo"]["Light"].asInt(), 3);
    EXPECT_EQ(p["Device"][1]["DPIStages"]["StageDPIs"][2]["StageDPIX"].asInt(), 800);
}

namespace {

// The real ticks and sleeps, with a local time the test sets.
class LocalTimeAt : public IClock {
public:
    // Ticks and sleeps pass through, so waiting that goes by this clock still takes real time;
    // only the time of day is held.
    DWORD TickCount() override { return SystemClock().TickCount(); }
    void LocalTime(SYSTEMTIME* out) override { *out = now; }
    void Sleep(DWORD ms) override { SystemClock().Sleep(ms); }
    // SYSTEMTIME puts the weekday before the day of the month, so 1 is Monday and 4 is the day.
    // The hour is 14, and the test moves only the minute.
    SYSTEMTIME now{2024, 3, 1, 4, 14, 0, 0, 0};
};

}  // namespace

// Only key learning on: the clock's passes read the five bar games and the special entries 1 and 2 (seven
// records of the mouse's key 0 each); a pass that leaves exactly 2000 offers nothing, the one that reaches the
// 2001st opens scenario 5, and agreeing writes the learned key and enters the Razov Iriz special game mode.
TEST_F(SmartEyesTest, LearningOffersTheKeysOnceTheMousesFirstKeyPassed2000Records) {
    LocalTimeAt clock;
    SetClockForTesting(&clock);
    CUsageStatistics& u = wnd->UsageStatisticsForTesting();
    for (int i = 0; i < 5; ++i) u.SetSenseFlag(i, i == 2);
    // Calls the window's timer handler by hand with the clock's timer id, so a pass depends on the
    // minute set here and not on real time. It returns a function so that it can also serve as a
    // trigger for Prompt.
    auto tickAt = [&](int minute) {
        return [&, minute] {
            clock.now.wMinute = static_cast<WORD>(minute);
            BOOL handled = FALSE;
            wnd->OnTimer(WM_TIMER, 1031, 0, handled);
        };
    };
    auto pass = [&](int minute) {
        tickAt(minute)();
        // The tick only starts the reading of the profiles; the counts are complete once learning
        // is idle again.
        ASSERT_TRUE(PumpUntil([&] { return wnd->IsSmartEyesLearnIdle(); }));
    };
    // A pass the real clock may have started before the test's own clock counts nothing here.
    ASSERT_TRUE(PumpUntil([&] { return wnd->IsSmartEyesLearnIdle(); }));
    Pump(100);
    // The passes below come at minutes 5, 10 and 15. A tick at a minute in between, here 1 and
    // later 7 and 11, makes the next pass possible.
    tickAt(1)();
    // Cleared only after the wait and the tick, so nothing counted earlier can upset the exact
    // sums below.
    u.Clear();
    pass(5);
    ASSERT_TRUE(PumpUntil([&] { return u.GetKeyUsageCount(1, 0) == 7u; }, 2000)) << u.GetKeyUsageCount(1, 0);
    // The user's own assignment, seen often enough to be recommended over the factory one.
    for (int i = 0; i < 2000 - 14; ++i) u.AddKeyUsage(1, 0, KeyUsageRecord::FromAssignment(0x30CD00));
    tickAt(7)();  // reopens the latch
    // Minute 5 gave 7 records and the loop 1986, together 1993. This pass adds 7 and ends at
    // exactly 2000, which is not yet past the mark.
    EXPECT_EQ(Prompt(tickAt(10), {}, "canlce_function_btn"), "");
    EXPECT_EQ(u.GetKeyUsageCount(1, 0), 2000u);
    tickAt(11)();
    std::string rowOne;
    // Starts as true, so the check also fails if the prompt never opens and the rows are never
    // looked at.
    bool otherRows = true;
    EXPECT_EQ(Prompt(tickAt(15), {1}, "agree_function_btn", [&] {
        CPaintManagerUI* pm = wnd->SmartEyesPrompt()->GetPaintManager();
        rowOne = pm->FindControl("smart_function_tishi_1")->GetText().str();
        otherRows = false;
        for (int n = 2; n <= 6; ++n)
            otherRows |= pm->FindControl(("smart_function_layout_" + std::to_string(n)).c_str())->IsVisible();
    }), "检测到您最近的常用设置,是否需要设置到Vozir Uze配置中？");
    // The clock lives on this test's stack, so it has to be taken out before the test returns.
    SetClockForTesting(nullptr);
    EXPECT_EQ(rowOne, "鼠标和键盘按键常用推荐设置");
    EXPECT_FALSE(otherRows);
    // The 1986 records of this assignment outweigh what the three passes read from the profiles.
    EXPECT_EQ(CJsonFile::Load(folder + "smart_eyes.json")["Device"][1]["KeyList"][0]["Assignment"].asInt(), 0x30CD00);
    EXPECT_EQ(u.GetKeyUsageCount(1, 0), 0u) << "the statistics start again";
    EXPECT_EQ(wnd->GameModes().activeIndex, 5) << "the Razov Iriz special game mode";
    CControlUI* tile = Find("brenx_gm_special");
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(tile->IsVisible());
    EXPECT_EQ(tile->GetUserData().str(), "smart_eyes");
}

// Runs on the same set-up with Razov Iriz not yet activated.
class SmartEyesButtonTest : public SmartEyesTest {
protected:
    // The constructor runs before SetUp, which then writes the cleared switch into the settings
    // file before the window starts.
    SmartEyesButtonTest() { activated = false; }
};

// The caption button opens the activation page; closing it changes nothing, activating reloads the settings
// file (with what else changed in it meanwhile), enters the Razov Iriz special game mode and starts the clock.
TEST_F(SmartEyesButtonTest, TheButtonActivatesReloadsAndStartsTheClock) {
    CControlUI* button = Find("smarteyesbtn");
    ASSERT_NE(button, nullptr);
    CControlUI* tile = Find("brenx_gm_special");
    ASSERT_NE(tile, nullptr);
    const HWND h = wnd->GetHWND();
    // KillTimer reports whether the timer existed, so it serves as a probe for the clock.
    EXPECT_FALSE(::KillTimer(h, 1031)) << "no clock before Razov Iriz is activated";

    bool activationPage = false;
    auto click = [&] { button->Activate(); };
    auto onPage = [&] {
        CPaintManagerUI* pm = wnd->SmartEyesPrompt()->GetPaintManager();
        // Both layouts belong to the same window, so the check needs the activation page visible
        // and the start page hidden.
        activationPage = pm->FindControl("activate_smartEyes_layout")->IsVisible() &&
                         !pm->FindControl("start_smartEyes_layout")->IsVisible();
    };
    Prompt(click, {}, "closebtn", onPage);
    EXPECT_TRUE(activationPage);
    EXPECT_FALSE(wnd->UsageStatistics().GetActivateSmartEyes());
    EXPECT_EQ(wnd->GameModes().specialActive, 0);
    EXPECT_FALSE(::KillTimer(h, 1031));

    // Reset, so that the second click has to show the activation page again by itself.
    activationPage = false;
    Prompt(click, {}, "activate_smartEyes_btn", [&] {
        onPage();
        Json::Value special = CJsonFile::Load(folder + "brenx_special_gm.config");
        // Flags 0 and 3 are cleared in the file while the page is already open. The window can
        // learn of this only by reading the file again on activation.
        special["SmartEyesInfo"]["SmartEyesSense"][0]["SenseFlags"] = false;
        special["SmartEyesInfo"]["SmartEyesSense"][3]["SenseFlags"] = false;
        ASSERT_TRUE(CJsonFile::Save(folder + "brenx_special_gm.config", special));
        CPaintManagerUI* pm = wnd->SmartEyesPrompt()->GetPaintManager();
        // Prompt ticks only the numbered function rows, so the page's own check box is ticked
        // here, before the button is pressed.
        static_cast<COptionUI*>(pm->FindControl("activate_smartEyes_check")->GetInterface(DUI_CTR_OPTION))->Selected(true, true);
    });
    EXPECT_TRUE(activationPage);
    const CUsageStatistics& u = wnd->UsageStatistics();
    EXPECT_TRUE(u.GetActivateSmartEyes());
    // The switch must be in the file too, as the window takes it from there at its next start.
    EXPECT_TRUE(JsonBool(JsonObject(CJsonFile::Load(folder + "brenx_special_gm.config"), "SmartEyesInfo"), "ActivateSmartEyes"));
    // The two false entries are the flags cleared while the page was open; activation must not
    // write the old values back over them.
    const bool expectedSense[5] = {false, true, true, false, true};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(u.GetSenseFlag(i), expectedSense[i]) << i;
    EXPECT_EQ(wnd->GameModes().specialActive, 1);
    EXPECT_TRUE(tile->IsVisible());
    EXPECT_EQ(tile->GetUserData().str(), "smart_eyes");
    // A true result also means that the clock has now been stopped, so this probe comes last.
    EXPECT_TRUE(::KillTimer(h, 1031)) << "the clock runs once Razov Iriz is activated";
}
