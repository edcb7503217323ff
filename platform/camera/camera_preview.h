// What a preview window registers to be shown the camera's decoded pictures.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace camera {

struct PreviewPicture {
    const std::uint8_t* bgrx;  // 4 bytes a pixel
    int width, height, stride;
    // When set, a copy of it keeps the pixels valid after the call (they go back to the pipeline's pool
    // with the last copy); else they are valid only during the call.
    std::shared_ptr<const void> keep = nullptr;
};
using PreviewPainter = std::function<void(const PreviewPicture&)>;

// Called on the streaming thread for each picture while the window is the open camera's; an empty
// painter removes the window's.
void SetPreviewPainter(const void* window, PreviewPainter painter);

// Shows a picture in the window through its painter (a recording's preview); nothing without one.
void PaintPreview(const void* window, const PreviewPicture& picture);

// The size the window shows the pictures at: the pipeline scales to it once, so the painter is handed
// pictures of that size (0 x 0: the stream's own size). Applies to a running preview at once.
void SetPreviewShownSize(const void* window, int width, int height);
// The size set for the window; false when none is.
bool PreviewShownSize(const void* window, int* width, int* height);

// What a stopped pipeline leaves free in the allocator's arenas goes back to the system.
void GiveBackFreedMemory();

// The size the preview streams at after the last SonixCam_SetVideoFormat.
void PreviewSize(int* width, int* height);

}  // namespace camera
