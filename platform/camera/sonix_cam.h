// The camera API the program calls: one process-wide camera list and selection over a camera backend.
// Every call addresses the camera selected last. A caller that selects and then makes calls for that
// camera holds CameraLayerLock() across them, so no other thread moves the selection in between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

// One enumerated camera. Only the device path, a zero-terminated UTF-16 string from byte 2048, is read.
struct CameraDeviceRecord {
    std::uint8_t reserved[2048] = {};
    char16_t devicePath[1028] = {};
};
static_assert(sizeof(CameraDeviceRecord) == 4104);

// The record's device path as UTF-8 (paths are ASCII).
std::string CameraDevicePath(const CameraDeviceRecord& record);

// The selected camera's path, or empty.
std::string SelectedCameraPath();

// Held by a caller across a select and the calls it serves; the calls below take it themselves as well.
std::unique_lock<std::recursive_mutex> CameraLayerLock();

// All return 0 on success unless said otherwise.
int SonixCam_Init(int reserved);
void SonixCam_UnInit();
// Fills up to capacity records and *count; the list is also the one SelectDevice picks from.
int SonixCam_EnumDevice(CameraDeviceRecord* records, int* count, int capacity);
// Refused (non-zero) for an index that is not below the last enumeration's count.
int SonixCam_SelectDevice(int index);
int SonixCam_PropertySet(long id, long value, long flags);
int SonixCam_PropertyGet(long id, long* value, long* flags);
int SonixCam_ControlSet(long id, long value, long flags);
int SonixCam_ControlGet(long id, long* value, long* flags);
// The range the camera reports for a property or a control.
int SonixCam_PropertyRange(long id, long* minimum, long* maximum);
int SonixCam_ControlRange(long id, long* minimum, long* maximum);
int SonixCam_SetPowerLine(int value);
int SonixCam_GetPowerLine(int* value);
// A zero-terminated text within length bytes; the third argument is kept for the callers' sake.
int SonixCam_GetFwVersion(unsigned char* buffer, int length, int reserved);
// (record, length, selector, unit, attempts): the control selector of the camera's extension unit, the
// unit's ordinal among the camera's extension units (from 1), and how often a busy camera is asked.
int SonixCam_XuWrite(unsigned char* data, int length, int selector, int unit, int attempts);
int SonixCam_XuRead(unsigned char* data, int length, int selector, int unit, int attempts);

// The preview of the selected camera. Frames go to the window's painter (camera_preview.h) and, as
// complete JPEG pictures, to the frame callback, both on the layer's streaming thread.
using SonixCamFrameCallback = int (*)(unsigned char* data, long length);
int SonixCam_OpenCamera(const void* window, int reserved, SonixCamFrameCallback callback);
int SonixCam_CloseCamera();
bool SonixCam_IsOpenCamera();
// (0, n): MJPEG at the n-th of the layer's preview sizes (0: 640x360, 1: 960x540, 2: 1280x720).
int SonixCam_SetVideoFormat(int format, int size);
int SonixCam_StartPreview();
int SonixCam_StopPreview();
bool SonixCam_IsPreviewing();
