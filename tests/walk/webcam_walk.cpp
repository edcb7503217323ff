// Walk 6: the webcam (the device host's Sivrel C2, c1) as a person meets it: a preview started from the
// page, a setting tried in it kept by OK and another rolled back by the stream switch, a photo that
// decodes, recordings that play to their end, a light the camera does not take.
#include <gtest/gtest.h>

#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_wnd.h"
#include "device_io/json_file.h"
#include "devices/device_option.h"
#include "platform/duilib/UIlib.h"
#include "platform/media/tests/jpeg_probe.h"
#include "tests/walk/device_pages.h"
#include "tests/walk/walk.h"

namespace {

using namespace walk;

Control Cam(const std::string& name) { return PageControl(kRowWebcam1299, name); }

bool WindowShown(const std::string& name) {
    CPaintManagerUI* pm = WindowNamed(name);
    CWindowWnd* w = pm ? CWindowWnd::FromHandle(pm->GetPaintWindow()) : nullptr;
    return w && w->GetWidget() && w->GetWidget()->isVisible();
}

// What `devhost dump c1` says the camera holds: its image values by name ("brightness", "contrast", ...),
// "streams" (its picture streams: 0 once the program closed it) and "light" (the level in its record).
std::map<std::string, int> CameraHolds(Rig& rig) {
    std::map<std::string, int> out;
    std::istringstream lines(rig.Devhost("dump c1"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);
        if (w.size() == 6 && w[0] == "record") out["light"] = std::stoi(w[3], nullptr, 16);
        else if (w.size() == 2 && w[0] == "streams") out["streams"] = std::stoi(w[1]);
        else if (w.size() > 2 && w[0] == "brightness")
            for (std::size_t i = 0; i + 1 < w.size(); ++i)
                if (std::isalpha(static_cast<unsigned char>(w[i][0])) && w[i] != "auto" && w[i] != "manual")
                    out[w[i]] = std::stoi(w[i + 1]);
    }
    return out;
}

// The webcam's element of the profile file of the game mode in use.
Json::Value Profile(Story& s) {
    const std::string path = s.Ui([] {
        CDeviceOptionUI* row = OptionRow(kRowWebcam1299);
        CMainWnd* w = MainWindow();
        if (!row || !row->GetDevice() || !w) return std::string();
        return std::string(CMainWnd::GetUserDataFolder().GetData()) + w->DeviceProfileName(*row->GetDevice()).GetData() +
               ".json";
    });
    return path.empty() ? Json::Value() : CJsonFile::Load(path)["Device"][kRowWebcam1299];
}
int Stored(Story& s, const char* key) { return Profile(s)["SystemStages"][key].asInt(); }

int ShownValue(Story& s, const std::string& slider) {
    const std::string text = TextOf(s, Cam(slider + "_value"));
    return text.empty() || text[0] == '(' ? -1000 : std::stoi(text);
}

// "WebCam Picture" in the documents folder the user's XDG settings name (the rig's home gives it one).
std::string PictureFolder(Rig&) {
    const char* documents = std::getenv("XDG_DOCUMENTS_DIR");
    return std::string(documents ? documents : "") + "/WebCam Picture/";
}

std::vector<std::string> FilesEndingIn(Rig& rig, const std::string& extension) {
    std::vector<std::string> out;
    std::error_code ignored;
    for (const auto& e : std::filesystem::directory_iterator(PictureFolder(rig), ignored))
        if (e.path().extension() == extension) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());  // named by the time they were taken
    return out;
}

// A command's output and whether it ended well.
bool Command(const std::string& command, std::string* output) {
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return false;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output->append(buffer, n);
    return ::pclose(pipe) == 0;
}

// The recording's length as gst-discoverer reads it from the file, and the whole file decoded to its end.
bool PlaysToItsEnd(const std::string& file) {
    std::string said;
    if (!Command("gst-discoverer-1.0 '" + file + "'", &said)) return false;
    const auto at = said.find("Duration: ");
    int h = 0, m = 0;
    double sec = 0;
    if (at == std::string::npos || std::sscanf(said.c_str() + at, "Duration: %d:%d:%lf", &h, &m, &sec) != 3 ||
        h * 3600 + m * 60 + sec <= 0)
        return false;
    std::string played;
    return Command("gst-launch-1.0 -q playbin uri='file://" + file +
                       "' video-sink='fakesink sync=false' audio-sink='fakesink sync=false'",
                   &played) &&
           played.find("ERROR") == std::string::npos;
}

// The stream switch's "Preview", and the preview on the screen. The camera holds what the profile holds
// at the start, so nothing is asked.
bool StartPreview(Story& s) {
    return s.Click(Cam("webcam_stream_On_check")) &&
           s.Await("the preview shown", [] { return WindowShown("Preview") && WindowShown("PreviewOK"); });
}

// While the preview runs a person reaches the page's buttons and image settings beside it. False when
// the preview covers them: what needs them cannot be walked then.
bool PageBesideThePreview(Story& s) {
    for (const char* name : {"webcam_stream_Off_check", "webcam_photograph_btn", "webcam_videotape_btn",
                             "webcam_light_slider", "webcam_contrast_slider"})
        EXPECT_TRUE(s.Where(Cam(name), 3000)) << name;
    if (s.Reachable(Cam("webcam_stream_Off_check")) && s.Reachable(Cam("webcam_photograph_btn")) &&
        s.Reachable(Cam("webcam_light_slider")))
        return true;
    // The OK overlay still ends the preview.
    EXPECT_TRUE(s.Click(Control("confirm_btn", "PreviewOK")));
    EXPECT_TRUE(s.Await("the preview closed", [] { return !WindowShown("Preview"); }));
    return false;
}

// A slider dragged by a person from its middle; the value the page then shows, once the camera holds it.
int Drag(Story& s, Rig& rig, const std::string& slider, const char* held, int dx) {
    EXPECT_TRUE(s.DragBy(Cam(slider), dx, 0));
    int shown = 0;
    EXPECT_TRUE(s.AwaitHere(std::string("the camera's ") + held + " as the page shows it", [&] {
        shown = ShownValue(s, slider);
        return CameraHolds(rig)[held] == shown;
    }));
    return shown;
}

TEST(WebcamWalk, ASettingTriedInThePreviewIsKeptByOkAndAnotherRolledBackByTheSwitch) {
    Rig rig;
    rig.Run([&](Story& s) {
        ASSERT_TRUE(OpenPage(s, kRowWebcam1299));
        const std::map<std::string, int> before = CameraHolds(rig);
        const int brightness = Stored(s, "Brightness"), contrast = Stored(s, "Contrast");
        ASSERT_EQ(before.at("brightness"), brightness) << "the camera holds the profile's values at the start";
        ASSERT_EQ(before.at("contrast"), contrast);

        ASSERT_TRUE(StartPreview(s));
        s.Shot("preview");
        if (!PageBesideThePreview(s)) return;
        const int tried = Drag(s, rig, "webcam_light_slider", "brightness", 40);
        EXPECT_NE(tried, brightness);
        ASSERT_TRUE(s.Click(Control("confirm_btn", "PreviewOK")));
        ASSERT_TRUE(s.Await("the preview closed", [] { return !WindowShown("Preview"); }));
        EXPECT_EQ(Stored(s, "Brightness"), tried);
        EXPECT_EQ(CameraHolds(rig)["brightness"], tried);
        EXPECT_EQ(CameraHolds(rig)["streams"], 0) << "the camera closed";

        ASSERT_TRUE(StartPreview(s));
        ASSERT_TRUE(PageBesideThePreview(s));
        EXPECT_NE(Drag(s, rig, "webcam_contrast_slider", "contrast", -40), contrast);
        ASSERT_TRUE(s.Click(Cam("webcam_stream_Off_check")));
        ASSERT_TRUE(s.Await("the preview closed", [] { return !WindowShown("Preview"); }));
        EXPECT_TRUE(s.AwaitHere("the camera's contrast rolled back",
                                [&] { return CameraHolds(rig)["contrast"] == contrast; }));
        EXPECT_EQ(Stored(s, "Contrast"), contrast);
        EXPECT_EQ(ShownValue(s, "webcam_contrast_slider"), contrast);
        EXPECT_EQ(Stored(s, "Brightness"), tried) << "what OK kept stays";
        EXPECT_EQ(CameraHolds(rig)["brightness"], tried);
        s.Shot("rolled-back");
    });
}

// A preview stopped as soon as it shows leaves the profile and the camera as they were.
TEST(WebcamWalk, APreviewStoppedAtOnceChangesNoSetting) {
    Rig rig;
    rig.Run([&](Story& s) {
        ASSERT_TRUE(OpenPage(s, kRowWebcam1299));
        const std::string stored = Profile(s)["SystemStages"].toStyledString();
        std::map<std::string, int> held = CameraHolds(rig);
        ASSERT_TRUE(s.Click(Cam("webcam_stream_On_check")));
        ASSERT_TRUE(s.Click(Cam("webcam_stream_Off_check")));
        ASSERT_TRUE(s.Await("the preview closed", [] { return !WindowShown("Preview"); }));
        EXPECT_TRUE(s.AwaitHere("the camera closed", [&] { return CameraHolds(rig)["streams"] == 0; }));
        EXPECT_EQ(Profile(s)["SystemStages"].toStyledString(), stored);
        std::map<std::string, int> now = CameraHolds(rig);
        held.erase("streams"), now.erase("streams");
        EXPECT_EQ(now, held);
    });
}

// A photo: a JPEG in the pictures folder. A recording stopped by its button, and one cut short by another
// row of the device list, each an AVI that plays to its end; the cut one leaves the camera closed.
TEST(WebcamWalk, APhotoDecodesAndRecordingsPlayToTheirEnd) {
    Rig rig;
    rig.Run([&](Story& s) {
        ASSERT_TRUE(OpenPage(s, kRowWebcam1299));
        ASSERT_TRUE(StartPreview(s));
        if (!PageBesideThePreview(s)) return;
        ASSERT_TRUE(s.Click(Cam("webcam_photograph_btn")));
        EXPECT_TRUE(s.AwaitHere("a photo that decodes", [&] {
            const auto photos = FilesEndingIn(rig, ".jpg");
            return photos.size() == 1 && !mediatest::DecodeJpeg(photos[0]).isNull();
        }));

        for (bool cut : {false, true}) {
            SCOPED_TRACE(cut ? "cut short by another row" : "stopped by its button");
            const std::size_t videos = FilesEndingIn(rig, ".avi").size();
            ASSERT_TRUE(s.Click(Cam("webcam_videotape_btn")));
            ASSERT_TRUE(s.Await("a second of recording on the clock", [] {
                CPaintManagerUI* pm = WindowNamed("PreviewTime");
                CControlUI* clock = pm ? pm->FindControl("str_time") : nullptr;
                return clock && std::string(clock->GetText().GetData()) >= "00:00:02";
            }));
            s.Shot(cut ? "recording-cut" : "recording");
            if (cut) {
                ASSERT_TRUE(OpenPage(s, kRowKeyboard1205));
                EXPECT_TRUE(s.AwaitHere("the camera closed", [&] { return CameraHolds(rig)["streams"] == 0; }));
                EXPECT_FALSE(s.Ui([] { return WindowShown("Preview"); }));
            } else {
                ASSERT_TRUE(s.Click(Cam("webcam_stop_videotape_btn")));
            }
            std::string file;
            ASSERT_TRUE(s.AwaitHere("a new recording", [&] {
                const auto all = FilesEndingIn(rig, ".avi");
                if (all.size() != videos + 1) return false;
                file = all.back();
                return true;
            }));
            // gst-discoverer reads the index; playing it through decodes every frame to the end.
            EXPECT_TRUE(s.AwaitHere("a recording that plays to its end", [&] {
                return PlaysToItsEnd(file);
            }));
        }
    });
}

// A light the camera does not take is said on the page, which shows the light the camera kept; once the
// camera answers again the line goes and the light is taken.
TEST(WebcamWalk, ALightTheCameraDoesNotTakeIsSaidAndMendedOnceItAnswers) {
    Rig rig;
    rig.Run([&](Story& s) {
        ASSERT_TRUE(OpenPage(s, kRowWebcam1299));
        const Control said("device_write_status");
        const int kept = CameraHolds(rig)["light"];
        ASSERT_EQ(Stored(s, "DeviceLight"), kept);
        const std::string lightInfo = Profile(s)["LightInfo"].toStyledString();
        rig.Devhost("fault c1 xu-fail");
        // The middle of the slider's 0..30 is the second of the three lights.
        ASSERT_TRUE(s.Click(Cam("webcam_lightness_slider")));
        ASSERT_TRUE(s.AwaitShown(said));
        EXPECT_EQ(TextOf(s, said), "The device did not take the change. Check its connection and try again.");
        s.Shot("light-not-taken");
        EXPECT_TRUE(s.Await("the slider back at the camera's light", [&] {
            auto* slider = static_cast<CSliderUI*>(Cam("webcam_lightness_slider").Find());
            return slider && slider->GetValue() == 10 * kept;
        }));
        EXPECT_EQ(CameraHolds(rig)["light"], kept);
        EXPECT_EQ(Stored(s, "DeviceLight"), kept);
        EXPECT_EQ(Profile(s)["LightInfo"].toStyledString(), lightInfo);

        rig.Devhost("fault c1 clear");
        EXPECT_TRUE(s.Await("the line gone at the next poll", [&] { return !Shown(said.Find()); }));
        ASSERT_TRUE(s.Click(Cam("webcam_lightness_slider")));
        EXPECT_TRUE(s.AwaitHere("the camera's light 2", [&] { return CameraHolds(rig)["light"] == 2; }));
        EXPECT_TRUE(s.AwaitHere("the profile's light 2", [&] {
            const Json::Value element = Profile(s);
            return element["SystemStages"]["DeviceLight"].asInt() == 2 && element["LightInfo"]["Light"].asInt() == 2;
        }));
        EXPECT_FALSE(s.Ui([&] { return Shown(said.Find()); }));
        s.Shot("light-taken");
    });
}

}  // namespace
