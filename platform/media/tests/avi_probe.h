// What a demuxer reads of a recorded AVI file: its length and its streams. The probe's pipeline is one of
// ours, so its streaming threads are joined when it is dropped, not left to end while the test exits.
#pragma once

#include <gst/base/gsttypefindhelper.h>
#include <gst/gst.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "platform/camera/gst_util.h"

namespace mediatest {

struct Probe {
    bool read = false;
    double seconds = 0;
    std::string container, video;  // media types
    int width = 0, height = 0;
    bool audio = false;
};

namespace detail {

// Each stream the demuxer finds ends in a sink of its own behind a queue (the demuxer feeds every stream
// from one thread, which a prerolled sink holds), so the pipeline can preroll.
inline void OnStream(GstElement* demux, GstPad* pad, gpointer) {
    GstObject* bin = gst_element_get_parent(demux);
    GstElement* queue = gst_element_factory_make("queue", nullptr);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (bin && queue && sink) {
        gst_bin_add_many(GST_BIN(bin), queue, sink, nullptr);
        gst_element_link(queue, sink);
        GstPad* in = gst_element_get_static_pad(queue, "sink");
        gst_pad_link(pad, in);
        gst_object_unref(in);
        gst_element_sync_state_with_parent(sink);
        gst_element_sync_state_with_parent(queue);
    } else {
        if (queue) gst_object_unref(queue);
        if (sink) gst_object_unref(sink);
    }
    if (bin) gst_object_unref(bin);
}

// The container's type, as its first bytes tell it.
inline std::string ContainerType(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> head(4096);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    if (in.gcount() <= 0) return {};
    GstBuffer* buffer = gst_buffer_new_memdup(head.data(), static_cast<gsize>(in.gcount()));
    GstCaps* caps = gst_type_find_helper_for_buffer(nullptr, buffer, nullptr);
    gst_buffer_unref(buffer);
    if (!caps) return {};
    std::string name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    gst_caps_unref(caps);
    return name;
}

inline void OnAllStreams(GstElement*, gpointer named) { static_cast<std::atomic<bool>*>(named)->store(true); }

inline gboolean ReadStream(GstElement*, GstPad* pad, gpointer user) {
    auto* p = static_cast<Probe*>(user);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) return TRUE;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const std::string name = gst_structure_get_name(s);
    if (name.rfind("video/", 0) == 0 || name.rfind("image/", 0) == 0) {
        p->video = name;
        gst_structure_get_int(s, "width", &p->width);
        gst_structure_get_int(s, "height", &p->height);
    } else if (name.rfind("audio/", 0) == 0) {
        p->audio = true;
    }
    gst_caps_unref(caps);
    return TRUE;
}

}  // namespace detail

inline Probe Discover(const std::string& file) {
    Probe p;
    GstElement* pipeline = camera::ParsePipeline("filesrc name=file ! avidemux name=demux");
    if (!pipeline) return p;
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "file");
    g_object_set(src, "location", file.c_str(), nullptr);
    gst_object_unref(src);
    GstElement* demux = gst_bin_get_by_name(GST_BIN(pipeline), "demux");
    g_signal_connect(demux, "pad-added", G_CALLBACK(detail::OnStream), nullptr);
    // The demuxer names its streams once it runs; the sinks they get then preroll the pipeline.
    std::atomic<bool> named{false};
    g_signal_connect(demux, "no-more-pads", G_CALLBACK(detail::OnAllStreams), &named);
    bool prerolled = false;
    if (gst_element_set_state(pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE) {
        GstBus* bus = gst_element_get_bus(pipeline);
        bool failed = false;
        for (int i = 0; i < 200 && !named && !failed; ++i) {
            if (GstMessage* msg = gst_bus_timed_pop_filtered(bus, 50 * GST_MSECOND, GST_MESSAGE_ERROR)) {
                failed = true;
                gst_message_unref(msg);
            }
        }
        gst_object_unref(bus);
        prerolled = named && !failed &&
                    gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS;
    }
    gint64 duration = -1;
    if (prerolled && gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration) && duration >= 0) {
        p.read = true;
        p.seconds = static_cast<double>(duration) / GST_SECOND;
        p.container = detail::ContainerType(file);
        gst_element_foreach_src_pad(demux, &detail::ReadStream, &p);
    }
    gst_object_unref(demux);
    camera::DropPipeline(pipeline);
    return p;
}

}  // namespace mediatest
