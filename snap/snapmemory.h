// The snap's points and the memory they are kept in: arrays whose elements
// start uninitialised, so that their pages can be touched, and they can be
// filled, by several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

struct SnapPoint {
    float x, y, z;
    int index;  // the vertex index in its object; -1 once removed
};

// Leaves the elements uninitialised when a vector is sized, so that its
// memory can first be touched, or it can be filled, by several threads.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) {}
    template <class U>
    void construct(U* p) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Arguments>
    void construct(U* p, Arguments&&... arguments) {
        ::new (static_cast<void*>(p)) U(std::forward<Arguments>(arguments)...);
    }
};
using SnapPoints = std::vector<SnapPoint, UninitialisedAllocator<SnapPoint>>;
using SnapOrder = std::vector<uint32_t, UninitialisedAllocator<uint32_t>>;

// An array whose elements start uninitialised, so that filling it can be
// shared among threads (a vector fills it on one thread first).
template <class T>
class SnapArray {
public:
    void allocate(size_t count) {
        items.reset(new T[count]);
        length = count;
    }
    size_t size() const { return length; }
    bool empty() const { return length == 0; }
    T& operator[](size_t i) { return items[i]; }
    const T& operator[](size_t i) const { return items[i]; }

private:
    std::unique_ptr<T[]> items;
    size_t length = 0;
};
