#pragma once
// A 32-bit word that several threads read and write without a lock.
// Every access is a relaxed atomic: indivisible, last writer wins, and
// ThreadSanitizer sees no race. It converts to and from its value type so
// that code reads like plain field access (`u.posX = 3; int x = u.posX;`).
// Pass `.get()` to printf-style functions, which cannot take a class type.

#include <atomic>
#include <cstdint>

template <typename T>
class Relaxed {
public:
    constexpr Relaxed() noexcept : word_(T{}) {}
    constexpr Relaxed(T value) noexcept : word_(value) {}
    Relaxed(const Relaxed& other) noexcept : word_(other.get()) {}
    Relaxed& operator=(const Relaxed& other) noexcept {
        set(other.get());
        return *this;
    }

    T get() const noexcept { return word_.load(std::memory_order_relaxed); }
    void set(T value) noexcept { word_.store(value, std::memory_order_relaxed); }
    // A store that publishes every write made before it (used where a
    // record becomes live only once all its fields are in place).
    void publish(T value) noexcept { word_.store(value, std::memory_order_release); }
    T acquire() const noexcept { return word_.load(std::memory_order_acquire); }

    operator T() const noexcept { return get(); }
    Relaxed& operator=(T value) noexcept {
        set(value);
        return *this;
    }
    T operator+=(T delta) noexcept { return word_.fetch_add(delta, std::memory_order_relaxed) + delta; }
    T operator-=(T delta) noexcept { return word_.fetch_sub(delta, std::memory_order_relaxed) - delta; }
    T exchange(T value) noexcept { return word_.exchange(value, std::memory_order_relaxed); }

private:
    std::atomic<T> word_;
};

using SharedInt = Relaxed<int32_t>;

// A shared word of the map's table: the same relaxed accesses, but its
// default construction writes nothing, since a match's storage comes zeroed
// (Match::operator new). A map of 40 x 30 cells then costs the pages of its
// own cells, not the whole 1000 x 1000 table. Made only inside a match;
// copies take the value.
class CellWord {
public:
    CellWord() noexcept {}  // NOLINT: the zeroed storage is the value
    CellWord(int32_t value) noexcept : word_(value) {}
    CellWord(const CellWord& other) noexcept : word_(other.get()) {}
    CellWord& operator=(const CellWord& other) noexcept {
        set(other.get());
        return *this;
    }

    int32_t get() const noexcept { return Ref().load(std::memory_order_relaxed); }
    void set(int32_t value) noexcept { Ref().store(value, std::memory_order_relaxed); }
    operator int32_t() const noexcept { return get(); }
    CellWord& operator=(int32_t value) noexcept {
        set(value);
        return *this;
    }

private:
    std::atomic_ref<int32_t> Ref() const noexcept { return std::atomic_ref<int32_t>(word_); }
    alignas(std::atomic_ref<int32_t>::required_alignment) mutable int32_t word_;
};
using SharedTime = Relaxed<uint32_t>;
