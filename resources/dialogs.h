#pragma once
// The control's dialog resources: the recording dialog (218), the picture-settings dialog (221)
// and the motion-detection dialog (228), with their control ids.
#include <cstdint>

#include "framework/dialog.h"

namespace ovix {

constexpr uint32_t kDialogRecording = 218;
constexpr uint32_t kDialogPictureSettings = 221;
constexpr uint32_t kDialogMotionSetup = 228;

// Recording dialog 218 ("avictrl").
constexpr int32_t kRecordCancel = 201;
constexpr int32_t kRecordStart = 202;
constexpr int32_t kRecordStop = 204;
constexpr int32_t kRecordRateLabel = 208;
constexpr int32_t kRecordPath = 211;
constexpr int32_t kRecordRate3 = 213;
constexpr int32_t kRecordRate5 = 214;
constexpr int32_t kRecordRate10 = 215;
constexpr int32_t kRecordRate1 = 216;
constexpr int32_t kRecordStatus = 219;

// Picture-settings dialog 221 ("Image Ctrl"): OK is IDOK, the hidden CANCEL is IDCANCEL.
constexpr int32_t kImageReset = 3;
constexpr int32_t kImageBrightnessBar = 220;
constexpr int32_t kImageBrightnessValue = 221;
constexpr int32_t kImageContrastValue = 222;
constexpr int32_t kImageContrastBar = 223;
constexpr int32_t kImageSaturationValue = 224;
constexpr int32_t kImageSaturationBar = 225;
constexpr int32_t kImageSharpnessValue = 226;
constexpr int32_t kImageSharpnessBar = 227;
constexpr int32_t kImageSmoothValue = 228;
constexpr int32_t kImageSmoothBar = 229;
constexpr int32_t kImageRotate = 230;
constexpr int32_t kImageAwbValue = 231;
constexpr int32_t kImageAwbBar = 232;
constexpr int32_t kImageEvBar = 233;
constexpr int32_t kImageEvValue = 234;
constexpr int32_t kImageEvLabel = 235;

// Motion-detection dialog 228 ("Motion Det Set"): OK is IDOK, Cancel IDCANCEL.
constexpr int32_t kMotionSensitivity1 = 231;
constexpr int32_t kMotionSensitivity2 = 232;

// The template of dialog resource id, or nullptr when there is none.
const DialogTemplate* FindDialogResource(uint32_t id);

// Runs dialog resource id modally (DialogBoxIndirectParam); -1 for an id with no resource.
intptr_t DialogBoxParam(uint32_t id, WindowHandle parent, DialogProc proc, intptr_t param);

}  // namespace ovix
