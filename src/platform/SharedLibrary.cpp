#include "SharedLibrary.h"

#include <dlfcn.h>

namespace lumocal {

namespace {

std::string LastDlError()
{
    const char* text = ::dlerror();
    return text ? text : "";
}

} // namespace

bool TSharedLibrary::Load(const std::string& path)
{
    Unload();
    // RTLD_NOW: a library missing a dependency fails here, not at its first call.
    FHandle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    FError = FHandle ? std::string() : LastDlError();
    return FHandle != nullptr;
}

void TSharedLibrary::Unload()
{
    if (FHandle)
        ::dlclose(FHandle);
    FHandle = nullptr;
}

void* TSharedLibrary::Symbol(const char* name)
{
    if (!FHandle)
        return nullptr;
    ::dlerror();
    void* entry = ::dlsym(FHandle, name);
    FError = entry ? std::string() : LastDlError();
    return entry;
}

} // namespace lumocal
