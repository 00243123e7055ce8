#pragma once
#include <string>

namespace lumocal {

// A shared library loaded at run time (dlopen with every symbol bound at once, kept
// local), unloaded when this object goes or on Unload.
class TSharedLibrary {
public:
    TSharedLibrary() = default;
    ~TSharedLibrary() { Unload(); }
    TSharedLibrary(const TSharedLibrary&) = delete;
    TSharedLibrary& operator=(const TSharedLibrary&) = delete;

    // False with ErrorText() set when the file is missing or not a loadable library.
    bool Load(const std::string& path);
    void Unload();
    // Forgets the library without unloading it: a thread may still run inside it.
    void Abandon() { FHandle = nullptr; }
    bool IsLoaded() const { return FHandle != nullptr; }
    // The entry point, or null when it is missing or nothing is loaded.
    void* Symbol(const char* name);
    // The loader's handle, null when nothing is loaded.
    void* Handle() const { return FHandle; }
    std::string ErrorText() const { return FError; }

private:
    void* FHandle = nullptr;
    std::string FError;
};

} // namespace lumocal
