// Pictures without Huffman tables get the standard ones, so a written photo decodes anywhere.
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/camera/gst_util.h"
#include "platform/camera/jpeg_tables.h"

namespace {

// Runs the pipeline until its sink named "out" yields one sample, and returns that sample's bytes.
// The result is empty when five seconds pass or the stream ends without a sample. The pipeline is
// dropped here, so callers must not use it afterwards.
std::vector<std::uint8_t> Pull(GstElement* pipeline) {
    std::vector<std::uint8_t> out;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    if (GstSample* s = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND)) {
        GstMapInfo map;
        GstBuffer* b = gst_sample_get_buffer(s);
        if (gst_buffer_map(b, &map, GST_MAP_READ)) {
            // Copied while mapped, since the bytes belong to the buffer and go with the sample.
            out.assign(map.data, map.data + map.size);
            gst_buffer_unmap(b, &map);
        }
        gst_sample_unref(s);
    }
    gst_object_unref(sink);
    camera::DropPipeline(pipeline);
    return out;
}

// An encoder's picture (which carries the standard tables).
std::vector<std::uint8_t> Encoded() {
    return Pull(camera::ParsePipeline("videotestsrc num-buffers=1 pattern=smpte ! video/x-raw,width=64,height=48 ! "
                                      "jpegenc ! appsink name=out"));
}

// Grey pixels, or empty when the picture does not decode.
std::vector<std::uint8_t> Decoded(const std::vector<std::uint8_t>& jpeg) {
    GstElement* p = camera::ParsePipeline("appsrc name=in caps=image/jpeg ! jpegdec ! videoconvert ! "
                                          "video/x-raw,format=GRAY8 ! appsink name=out");
    GstElement* in = gst_bin_get_by_name(GST_BIN(p), "in");
    // The push takes over the new buffer, which holds its own copy of the picture.
    gst_app_src_push_buffer(GST_APP_SRC(in), gst_buffer_new_memdup(jpeg.data(), jpeg.size()));
    gst_app_src_end_of_stream(GST_APP_SRC(in));
    gst_object_unref(in);
    return Pull(p);
}

// The picture with every DHT segment cut out, as a camera's motion-JPEG sends it.
std::vector<std::uint8_t> WithoutTables(const std::vector<std::uint8_t>& j) {
    std::vector<std::uint8_t> out(j.begin(), j.begin() + 2);
    std::size_t at = 2;
    // Stops at the start-of-scan marker (0xDA), because the compressed data after it has no
    // segment lengths to step over.
    while (at + 4 <= j.size() && j[at] == 0xFF && j[at + 1] != 0xDA) {
        // The big-endian length counts its own two bytes but not the two of the marker: 0x00 0x1F
        // is 31, so the whole segment takes 33.
        const std::size_t n = 2 + (static_cast<std::size_t>(j[at + 2]) << 8 | j[at + 3]);
        if (j[at + 1] != 0xC4) out.insert(out.end(), j.begin() + at, j.begin() + at + n);
        at += n;
    }
    out.insert(out.end(), j.begin() + at, j.end());
    return out;
}

bool HasDht(const std::vector<std::uint8_t>& j) {
    // A plain byte scan is enough: within compressed data JPEG follows a 0xFF byte with 0x00 or a
    // restart marker, so 0xC4 cannot appear there.
    for (std::size_t i = 0; i + 1 < j.size(); ++i)
        if (j[i] == 0xFF && j[i + 1] == 0xC4) return true;
    return false;
}

TEST(JpegTables, APictureWithoutTablesGetsTheStandardOnesAndDecodesAsTheOriginal) {
    const std::vector<std::uint8_t> original = Encoded();
    ASSERT_TRUE(HasDht(original));
    const std::vector<std::uint8_t> stripped = WithoutTables(original);
    ASSERT_FALSE(HasDht(stripped));
    const std::vector<std::uint8_t> mended = camera::WithHuffmanTables(stripped.data(), stripped.size());
    EXPECT_TRUE(HasDht(mended));
    const std::vector<std::uint8_t> expected = Decoded(original);
    // Without this check two failed decodes would both be empty and compare equal. Grey pixels
    // take one byte each, hence 64 * 48 = 3072.
    ASSERT_EQ(expected.size(), 64u * 48u);
    EXPECT_EQ(Decoded(mended), expected);
}

TEST(JpegTables, PicturesWithTablesAndOtherDataStayAsTheyAre) {
    const std::vector<std::uint8_t> original = Encoded();
    // The last case is a bare start marker with no frame header to insert tables before.
    const std::vector<std::vector<std::uint8_t>> cases = {original, {0x00, 0x01, 0x02, 0x03, 0x04}, {0xFF, 0xD8}};
    for (const auto& c : cases) EXPECT_EQ(camera::WithHuffmanTables(c.data(), c.size()), c);
}

}  // namespace
