#pragma once
#include <atomic>

namespace lumocal {

// A field that one thread writes while another reads it, inside a record that is
// still copied whole: the copy reads the source once (acquire) and stores (release).
template <typename T>
class TAtomicField {
public:
    TAtomicField(T value = T{}) : FValue(value) {}
    TAtomicField(const TAtomicField& other) : FValue(other.load()) {}
    TAtomicField& operator=(const TAtomicField& other)
    {
        store(other.load());
        return *this;
    }
    TAtomicField& operator=(T value)
    {
        store(value);
        return *this;
    }
    operator T() const { return load(); }

    T load() const { return FValue.load(std::memory_order_acquire); }
    void store(T value) { FValue.store(value, std::memory_order_release); }
    // Sets desired only while the value is still expected; true when it did.
    bool compare_exchange(T expected, T desired)
    {
        return FValue.compare_exchange_strong(expected, desired, std::memory_order_acq_rel);
    }

private:
    std::atomic<T> FValue;
};

} // namespace lumocal
