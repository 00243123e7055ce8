#pragma once
#include <string>

namespace lumocal {

// A shared library loaded at run time (dlopen) and bound by name (dlsym).
class TSharedLibrary {
public:
    TSharedLibrary() = default;
    ~TSharedLibrary();
    TSharedLibrary(const TSharedLibrary&) = delete;
    TSharedLibrary& operator=(const TSharedLibrary&) = delete;

    // False with the loader's reason in *error.
    bool Open(const std::string& path, std::string* error);
    void Close();
    bool IsOpen() const { return FHandle != nullptr; }
    void* Handle() const { return FHandle; }
    // The entry point, or null when the library lacks it.
    void* Symbol(const char* name) const;

private:
    void* FHandle = nullptr;
};

} // namespace lumocal
