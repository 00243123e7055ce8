#pragma once
// The calibration box library's entry points as the station binds them by name:
// plain C calling convention, success as a non-zero 32-bit int, wide characters as
// UTF-16 code units, buffer sizes in code units.
#include <cstdint>

extern "C" {
using TNEVAdeviceCreateInit = void* (*)(int32_t mode);
using TNEVAdeviceDestroy = int32_t (*)(void* handle);
using TNEVAdeviceFindPort = int32_t (*)(char16_t* port, int32_t size);
using TNEVAdeviceGetPort = int32_t (*)(void* handle, char16_t* port, int32_t size);
using TNEVAdeviceGetLastError = int32_t (*)(char16_t* text, int32_t size);
using TNEVAdeviceGetVersion = int32_t (*)(char16_t* text, int32_t size);
using TNEVAdeviceGetSystemVersion = int32_t (*)(void* handle, char16_t* text, int32_t size);
using TNEVAdeviceSetIL1700Button = int32_t (*)(void* handle, int32_t button);
using TNEVAdeviceSetCurrentSource = int32_t (*)(void* handle, int32_t source, int32_t current,
                                                int32_t divider);
using TNEVAdeviceGetIL1700IntegrateState = int32_t (*)(void* handle, int32_t* state);
using TNEVAdeviceGetStimulatorCalibrationData = int32_t (*)(void* handle, void* data,
                                                            int32_t size);
using TNEVAdeviceSetStimulatorCalibrationData = int32_t (*)(void* handle, void* data,
                                                            int32_t size);
}
