#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "K720Abgleich.h"

namespace lumocal::test {

// An engine whose operations are scripts: each entry runs the script it was given,
// on the engine thread, with the engine's own reporting and waiting at hand.
class TScriptEngine : public TK720Thread {
public:
    using TScript = std::function<bool(TScriptEngine& engine, TColorList color)>;

    void IdleHook() override { IdleTurns.fetch_add(1); }
    bool TestLightPrograms(TColorList, int32_t) override { return false; }
    bool TestLightProgramStepLedBG(TCallbackRec&, TColorList, int32_t, int32_t) override { return false; }

    // The operation for an entry: counts the call under the entry's key, then runs script.
    TProcessCall Operation(int key, TScript script)
    {
        return [this, key, script = std::move(script)](TColorList color, int32_t) {
            Record(key);
            return script(*this, color);
        };
    }

    // Keys of the operations in the order they were called.
    std::vector<int> Calls() const
    {
        std::lock_guard lock(FCallsMutex);
        return FCalls;
    }

    void Report(const TCallbackRec& rec) { AdjustCallback()(rec); }
    using TK720Thread::Delay;
    using TK720Thread::ReplaceFktTestResults;
    using TK720Thread::WaitWithNotice;

    std::atomic<int> IdleTurns{0};

private:
    void Record(int key)
    {
        std::lock_guard lock(FCallsMutex);
        FCalls.push_back(key);
    }

    mutable std::mutex FCallsMutex;
    std::vector<int> FCalls;
};

} // namespace lumocal::test
