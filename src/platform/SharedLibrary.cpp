#include "SharedLibrary.h"

#include <dlfcn.h>

namespace lumocal {

TSharedLibrary::~TSharedLibrary()
{
    Close();
}

bool TSharedLibrary::Open(const std::string& path, std::string* error)
{
    Close();
    // Local binding: a provider's names must not satisfy other libraries' lookups.
    FHandle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (FHandle == nullptr && error != nullptr) {
        const char* reason = ::dlerror();
        *error = reason != nullptr ? reason : "unknown loader error";
    }
    return FHandle != nullptr;
}

void TSharedLibrary::Close()
{
    if (FHandle != nullptr)
        ::dlclose(FHandle);
    FHandle = nullptr;
}

void* TSharedLibrary::Symbol(const char* name) const
{
    return FHandle != nullptr ? ::dlsym(FHandle, name) : nullptr;
}

} // namespace lumocal
