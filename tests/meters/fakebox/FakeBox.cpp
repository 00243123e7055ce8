// A stand-in for the calibration box library with the faults a vendor library may have,
// chosen when it is built: FAKEBOX_WITHOUT_STATE leaves out the integrate-state entry
// point, FAKEBOX_PORT_UNITS is how many units of port name it writes (without a
// terminator when it reaches the size it was given, past it when larger). It records
// every call; FakeBoxCalls gives the record.
#include <cstdint>
#include <string>

#ifndef FAKEBOX_PORT_UNITS
#define FAKEBOX_PORT_UNITS 0
#endif

namespace {

std::string gCalls;
int gHandle = 0;

void Record(const std::string& call)
{
    gCalls += call + ";";
}

} // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT const char* FakeBoxCalls()
{
    return gCalls.c_str();
}

EXPORT void* NEVAdeviceCreateInit(int32_t mode)
{
    Record("create " + std::to_string(mode));
    return &gHandle;
}

EXPORT int32_t NEVAdeviceDestroy(void*)
{
    Record("destroy");
    return 1;
}

EXPORT int32_t NEVAdeviceFindPort(char16_t*, int32_t)
{
    return 0;
}

EXPORT int32_t NEVAdeviceGetPort(void*, char16_t* port, int32_t size)
{
    Record("port " + std::to_string(size));
    if (FAKEBOX_PORT_UNITS == 0) {
        const char16_t name[] = u"COM9";
        for (int i = 0; i < 5; ++i)
            port[i] = name[i];
        return 1;
    }
    for (int i = 0; i < FAKEBOX_PORT_UNITS; ++i)
        port[i] = u'X';
    return 1;
}

EXPORT int32_t NEVAdeviceGetLastError(char16_t* text, int32_t)
{
    text[0] = 0;
    return 1;
}

EXPORT int32_t NEVAdeviceGetVersion(char16_t* text, int32_t)
{
    text[0] = 0;
    return 1;
}

EXPORT int32_t NEVAdeviceGetSystemVersion(void*, char16_t* text, int32_t)
{
    text[0] = 0;
    return 1;
}

EXPORT int32_t NEVAdeviceSetIL1700Button(void*, int32_t button)
{
    Record("button " + std::to_string(button));
    return 1;
}

EXPORT int32_t NEVAdeviceSetCurrentSource(void*, int32_t, int32_t, int32_t)
{
    return 1;
}

#ifndef FAKEBOX_WITHOUT_STATE
EXPORT int32_t NEVAdeviceGetIL1700IntegrateState(void*, int32_t* state)
{
    Record("state");
    *state = 1;
    return 1;
}
#endif

EXPORT int32_t NEVAdeviceGetStimulatorCalibrationData(void*, void*, int32_t)
{
    return 1;
}
