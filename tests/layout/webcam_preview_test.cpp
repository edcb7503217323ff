// The webcam's preview, which the window centres over itself, leaves every control of the webcam page free
// at each DPI: the capture buttons, the stream switch and the image settings that only work while it runs.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/layout/layout_audit.h"
#include "tests/layout/main_window_fixture.h"
#include "webcam/korvane_webcam_device.h"
#include "webcam/preview_wnd.h"
#include "webcam/webcam_services.h"

namespace {

using apptest::PumpUntil;

class WebcamPreviewTest : public ::testing::Test, protected layouttest::MainWindowFixture {
protected:
    // A keyboard beside it, so that the webcam is not the only device with game modes on board.
    void SetUp() override { Start({"keyboard-1205", "webcam-1299"}, 2); }
    void TearDown() override { Stop(); }
};

RECT WindowRectIn(HWND child, HWND parent) {
    RECT c{}, p{};
    ::GetWindowRect(child, &c);
    ::GetWindowRect(parent, &p);
    return RECT{c.left - p.left, c.top - p.top, c.right - p.left, c.bottom - p.top};
}

TEST_F(WebcamPreviewTest, ThePreviewCoversNoControlOfTheWebcamPageAtAnyDpi) {
    int row = -1;
    for (int r : ShownRows())
        if (RowName(r) == "BRENX Sivrel C2") row = r;
    ASSERT_GE(row, 0) << "the webcam is not listed";
    Row(row)->SetSelected(true);
    ASSERT_TRUE(PumpUntil([&] { return dynamic_cast<CKorvaneWebCamDevice*>(wnd->GetSelectedDevice()) != nullptr; }));
    apptest::BoxAnswerer answer("confirm_btn");  // keep the stored values if the camera's differ
    for (int dpi : {72, 96, 144}) {
        SCOPED_TRACE(dpi);
        FitAt(dpi);
        wnd->OnWebCamStreamCheck(true);
        ASSERT_TRUE(PumpUntil([&] { return wnd->PreviewWindow() && wnd->PreviewConfirmWindow() && wnd->IsCameraPreviewOpen(); }));
        Settle();
        ASSERT_NE(wnd->PreviewWindow(), nullptr) << "the preview closed";
        const RECT preview = WindowRectIn(wnd->PreviewWindow()->GetHWND(), wnd->GetHWND());
        ASSERT_GT(preview.right - preview.left, 0);
        const WebCamCaptureState& capture = WebCamCapture();
        EXPECT_EQ(capture.previewX, preview.left);
        EXPECT_EQ(capture.previewWidth, preview.right - preview.left);
        // Centred over the window: its middle across, the middle less the height over 1.85 down.
        const SIZE client = Pm().GetClientSize();
        EXPECT_NEAR(preview.left, client.cx / 2 - (preview.right - preview.left) / 2, 1);
        EXPECT_NEAR(preview.top, client.cy / 2 - (preview.bottom - preview.top) / 1.85, 1);
        // No control of the page under it, and the page's settings took the preview's start.
        CControlUI* page = wnd->GetSelectedDevice();
        int controls = 0;
        std::function<void(CControlUI*)> walk = [&](CControlUI* c) {
            if (!c->IsVisible()) return;
            for (const char* kind : {DUI_CTR_BUTTON, DUI_CTR_SLIDER, DUI_CTR_EDIT})
                if (c->GetInterface(kind)) {
                    ++controls;
                    const RECT r = c->GetPos();
                    const bool under = r.left < preview.right && preview.left < r.right && r.top < preview.bottom &&
                                       preview.top < r.bottom;
                    EXPECT_FALSE(under) << layout_audit::PathOf(c) << " lies under the preview";
                    break;
                }
            if (auto* box = static_cast<IContainerUI*>(c->GetInterface("IContainer")))
                for (int i = 0; i < box->GetCount(); ++i) walk(box->GetItemAt(i));
        };
        walk(page);
        EXPECT_GE(controls, 20);
        EXPECT_TRUE(Pm().FindSubControlByName(page, "webcam_property_control_layout")->IsEnabled());
        wnd->OnWebCamStreamCheck(false);
        ASSERT_TRUE(PumpUntil([&] { return wnd->PreviewWindow() == nullptr; }));
    }
}

}  // namespace


