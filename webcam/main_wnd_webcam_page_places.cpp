// The property page's parts that the preview calls; the page gives them their work.
#include "webcam/korvane_webcam_device.h"

void CKorvaneWebCamDevice::EnablePropertyLayout(bool) {}
void CKorvaneWebCamDevice::ShowStreamChecks(bool) {}
void CKorvaneWebCamDevice::ShowRecordingButtons(bool) {}
