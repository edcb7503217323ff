#include "platform/camera/gst_util.h"

#include <mutex>
#include <system_error>
#include <thread>

#include "platform/log/log.h"

// A task pool whose every streaming thread is its own, joined when its task is: GStreamer's shared pool
// keeps a stopped task's thread and ends it on its own later, unjoined, so a pipeline's threads would
// outlive it and could be ending while the process exits.
struct PyrJoinedTaskPool {
    GstTaskPool parent;
};
struct PyrJoinedTaskPoolClass {
    GstTaskPoolClass parent_class;
};
G_DEFINE_TYPE(PyrJoinedTaskPool, pyr_joined_task_pool, GST_TYPE_TASK_POOL)

namespace {

void PoolPrepare(GstTaskPool*, GError**) {}
void PoolCleanup(GstTaskPool*) {}

gpointer PoolPush(GstTaskPool*, GstTaskPoolFunction func, void* data, GError** error) {
    try {
        return new std::thread([func, data] { func(data); });
    } catch (const std::system_error& e) {
        g_set_error(error, GST_CORE_ERROR, GST_CORE_ERROR_FAILED, "%s", e.what());
        return nullptr;
    }
}

void PoolJoin(GstTaskPool*, gpointer id) {
    auto* thread = static_cast<std::thread*>(id);
    if (thread->joinable()) thread->join();
    delete thread;
}

void PoolDisposeHandle(GstTaskPool*, gpointer id) {
    auto* thread = static_cast<std::thread*>(id);
    if (thread->joinable()) thread->detach();
    delete thread;
}

}  // namespace

static void pyr_joined_task_pool_class_init(PyrJoinedTaskPoolClass* klass) {
    GstTaskPoolClass* pool = GST_TASK_POOL_CLASS(klass);
    pool->prepare = PoolPrepare;
    pool->cleanup = PoolCleanup;
    pool->push = PoolPush;
    pool->join = PoolJoin;
    pool->dispose_handle = PoolDisposeHandle;
}

static void pyr_joined_task_pool_init(PyrJoinedTaskPool*) {}

namespace {

GstTaskPool* JoinedTaskPool() {
    // One for the process: a task holds a reference to its pool, and tasks can outlive any one pipeline.
    static GstTaskPool* pool = GST_TASK_POOL(g_object_new(pyr_joined_task_pool_get_type(), nullptr));
    return pool;
}

// Every pipeline's tasks go to the joining pool as they are made, before their thread starts.
GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, gpointer) {
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_STREAM_STATUS) return GST_BUS_PASS;
    GstStreamStatusType type;
    GstElement* owner = nullptr;
    gst_message_parse_stream_status(message, &type, &owner);
    const GValue* object = gst_message_get_stream_status_object(message);
    if (type == GST_STREAM_STATUS_TYPE_CREATE && object && G_VALUE_HOLDS(object, GST_TYPE_TASK))
        gst_task_set_pool(GST_TASK(g_value_get_object(object)), JoinedTaskPool());
    return GST_BUS_PASS;
}

}  // namespace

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
    GstBus* bus = gst_element_get_bus(p);
    gst_bus_set_sync_handler(bus, &OnBusMessage, nullptr, nullptr);
    gst_object_unref(bus);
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
