#include "platform/camera/gst_util.h"

#include <mutex>

#include "platform/log/log.h"

namespace camera {

bool InitGstreamer() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        GError* error = nullptr;
        ok = gst_init_check(nullptr, nullptr, &error);
        if (!ok) {
            PYR_LOG_ERROR("media: GStreamer cannot start: %s", error ? error->message : "?");
            if (error) g_error_free(error);
        }
    });
    return ok;
}

GstElement* ParsePipeline(const std::string& description) {
    if (!InitGstreamer()) return nullptr;
    GError* error = nullptr;
    GstElement* p = gst_parse_launch_full(description.c_str(), nullptr, GST_PARSE_FLAG_FATAL_ERRORS, &error);
    if (error) {
        PYR_LOG_ERROR("media: pipeline refused (%s): %s", error->message, description.c_str());
        g_error_free(error);
        if (p) gst_object_unref(p);
        return nullptr;
    }
    return p;
}

void DropPipeline(GstElement*& pipeline) {
    if (!pipeline) return;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    pipeline = nullptr;
}

bool FinishStream(GstElement* pipeline, int timeoutMs) {
    if (!pipeline) return false;
    gst_element_send_event(pipeline, gst_event_new_eos());
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* msg = gst_bus_timed_pop_filtered(bus, static_cast<GstClockTime>(timeoutMs) * GST_MSECOND,
                                                 static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool eos = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    if (msg) gst_message_unref(msg);
    gst_object_unref(bus);
    return eos;
}

}  // namespace camera
