// What a GStreamer discoverer reads of a recorded file: its length and its streams.
#pragma once

#include <gst/pbutils/pbutils.h>

#include <string>

namespace mediatest {

struct Probe {
    bool read = false;
    double seconds = 0;
    std::string container, video;  // media types
    int width = 0, height = 0;
    bool audio = false;
};

inline Probe Discover(const std::string& file) {
    Probe p;
    GError* error = nullptr;
    GstDiscoverer* d = gst_discoverer_new(10 * GST_SECOND, &error);
    if (!d) {
        if (error) g_error_free(error);
        return p;
    }
    gchar* uri = gst_filename_to_uri(file.c_str(), nullptr);
    GstDiscovererInfo* info = gst_discoverer_discover_uri(d, uri, &error);
    g_free(uri);
    if (error) g_error_free(error);
    if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK) {
        p.read = true;
        p.seconds = static_cast<double>(gst_discoverer_info_get_duration(info)) / GST_SECOND;
        GstDiscovererStreamInfo* top = gst_discoverer_info_get_stream_info(info);
        if (GstCaps* caps = top ? gst_discoverer_stream_info_get_caps(top) : nullptr) {
            p.container = gst_structure_get_name(gst_caps_get_structure(caps, 0));
            gst_caps_unref(caps);
        }
        if (top) gst_discoverer_stream_info_unref(top);
        GList* videos = gst_discoverer_info_get_video_streams(info);
        if (videos) {
            auto* v = static_cast<GstDiscovererStreamInfo*>(videos->data);
            p.width = static_cast<int>(gst_discoverer_video_info_get_width(GST_DISCOVERER_VIDEO_INFO(v)));
            p.height = static_cast<int>(gst_discoverer_video_info_get_height(GST_DISCOVERER_VIDEO_INFO(v)));
            if (GstCaps* caps = gst_discoverer_stream_info_get_caps(v)) {
                p.video = gst_structure_get_name(gst_caps_get_structure(caps, 0));
                gst_caps_unref(caps);
            }
        }
        gst_discoverer_stream_info_list_free(videos);
        GList* audios = gst_discoverer_info_get_audio_streams(info);
        p.audio = audios != nullptr;
        gst_discoverer_stream_info_list_free(audios);
    }
    if (info) gst_discoverer_info_unref(info);
    g_object_unref(d);
    return p;
}

}  // namespace mediatest
