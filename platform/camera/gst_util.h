// Small helpers over GStreamer shared by the camera layer, the capture graph and the device host.
#pragma once

#include <gst/gst.h>

#include <string>

namespace camera {

// Initialises GStreamer once per process; false when it cannot run here.
bool InitGstreamer();

// Parses a launch description; nullptr (with a diagnostic) when an element is missing. Each of its
// streaming threads is joined when its task stops, so a pipeline brought to NULL leaves none running.
GstElement* ParsePipeline(const std::string& description);

// Sets the pipeline to NULL and drops it; safe on nullptr.
void DropPipeline(GstElement*& pipeline);

// Sends end-of-stream and waits up to timeoutMs for it to reach the sinks (or an error); true when it did.
bool FinishStream(GstElement* pipeline, int timeoutMs);

}  // namespace camera
