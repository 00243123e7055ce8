#pragma once
#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace lumocal {

// One value per calling thread. A link keeps each caller's last results here,
// so a command that another thread starts right after ours cannot replace the
// results before we read them. Only the latest kMaxThreads callers are kept.
template <typename T>
class TPerThread {
public:
    static constexpr size_t kMaxThreads = 16;

    void Set(T value)
    {
        std::lock_guard lock(FMutex);
        const auto id = std::this_thread::get_id();
        const auto it = Find(id);
        if (it != FValues.end())
            FValues.erase(it);
        else if (FValues.size() >= kMaxThreads)
            FValues.erase(FValues.begin());
        FValues.emplace_back(id, std::move(value));
    }

    // The calling thread's value; a default one when it has none.
    T Get() const
    {
        std::lock_guard lock(FMutex);
        const auto it = Find(std::this_thread::get_id());
        return it != FValues.end() ? it->second : T{};
    }

private:
    using TEntries = std::vector<std::pair<std::thread::id, T>>;

    typename TEntries::const_iterator Find(std::thread::id id) const
    {
        return std::find_if(FValues.begin(), FValues.end(), [id](const auto& entry) { return entry.first == id; });
    }

    mutable std::mutex FMutex;
    TEntries FValues;
};

} // namespace lumocal
