// A stand-in for the calibration box library with the faults a vendor library may have,
// chosen when it is built: FAKEBOX_WITHOUT_STATE leaves out the integrate-state entry
// point, FAKEBOX_PORT_UNITS is how many units of port name it writes (without a
// terminator when it reaches the size it was given, past it when larger). It records
// every call; FakeBoxCalls gives the record. FakeBoxHoldCreate makes the create call
// take that long (0 ends a create that is waiting), as a library that hangs does; in
// another process $FAKEBOX_HOLD_CREATE_MS sets it, and the file $FAKEBOX_CREATE_STARTED
// is made when a create begins.
// No C++ library templates with static data (std::to_string's digit table): their
// GNU_UNIQUE symbols would keep the library loaded after dlclose, and its record with it.
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#ifndef FAKEBOX_PORT_UNITS
#define FAKEBOX_PORT_UNITS 0
#endif

namespace {

// A held create records on the binding's thread while the test reads the record.
std::mutex gRecordMutex;
char gCalls[4096];
char gShown[sizeof gCalls]; // what FakeBoxCalls last handed out
size_t gUsed = 0;
int gHandle = 0;
struct THold {
    std::mutex Mutex;
    std::condition_variable End;
    int Ms = std::getenv("FAKEBOX_HOLD_CREATE_MS") ? std::atoi(std::getenv("FAKEBOX_HOLD_CREATE_MS")) : 0;
};

// Made in static storage and never destroyed: a held create may still wait in it when
// the process ends, and a destroyed condition variable would wait for it.
THold& Hold()
{
    alignas(THold) static unsigned char storage[sizeof(THold)];
    static THold* const hold = new (storage) THold;
    return *hold;
}

__attribute__((format(printf, 1, 2))) void Record(const char* format, ...)
{
    std::lock_guard lock(gRecordMutex);
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(gCalls + gUsed, sizeof gCalls - gUsed - 1, format, args);
    va_end(args);
    if (n > 0 && gUsed + static_cast<size_t>(n) + 1 < sizeof gCalls) {
        gUsed += static_cast<size_t>(n);
        gCalls[gUsed++] = ';';
        gCalls[gUsed] = '\0';
    }
}

} // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT const char* FakeBoxCalls()
{
    std::lock_guard lock(gRecordMutex);
    std::memcpy(gShown, gCalls, sizeof gCalls);
    return gShown;
}

EXPORT void FakeBoxHoldCreate(int ms)
{
    std::lock_guard lock(Hold().Mutex);
    Hold().Ms = ms;
    Hold().End.notify_all();
}

EXPORT void* NEVAdeviceCreateInit(int32_t mode)
{
    if (const char* started = std::getenv("FAKEBOX_CREATE_STARTED"))
        if (FILE* file = std::fopen(started, "w"))
            std::fclose(file);
    {
        THold& hold = Hold();
        std::unique_lock lock(hold.Mutex);
        hold.End.wait_for(lock, std::chrono::milliseconds(hold.Ms), [&] { return hold.Ms == 0; });
    }
    Record("create %d", mode);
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
    Record("port %d", size);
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
    Record("button %d", button);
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
