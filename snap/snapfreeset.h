// The target vertices still free one to one, a bit per index, for walking
// them in index order from either end: a search whose candidates tie as the
// rule sees them ends on the lowest or the highest free index among them.
// A bit may stay set a while after its vertex is taken elsewhere; `available`
// has the last word, and every free index keeps its bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class SnapFreeSet {
public:
    SnapFreeSet(const unsigned char* available, size_t count) : bits((count + 63) / 64, 0), end(count) {
        for (size_t i = 0; i < count; i++)
            if (available[i]) bits[i / 64] |= uint64_t(1) << (i % 64);
        while (low < end && !isSet(low)) low++;
        high = end;
        while (high > low && !isSet(high - 1)) high--;
    }

    void take(size_t index) {
        bits[index / 64] &= ~(uint64_t(1) << (index % 64));
        while (low < high && !isSet(low)) low++;
        while (high > low && !isSet(high - 1)) high--;
    }

    // Every free index lies in [lowest(), highest()).
    size_t lowest() const { return low; }
    size_t highest() const { return high; }

    // Calls look(i) for each index whose bit is set, from `from` upward or
    // from the last before `before` downward, until it returns false: a word
    // of bits at a time, so that the looks do not wait on finding the next.
    template <class Look>
    void walkUp(size_t from, Look look) const {
        if (from < low) from = low;
        if (from >= high) return;
        size_t word = from / 64;
        uint64_t left = bits[word] & (~uint64_t(0) << (from % 64));
        for (;;) {
            for (; left != 0; left &= left - 1) {
                size_t at = word * 64 + size_t(__builtin_ctzll(left));
                if (at >= high || !look(at)) return;
            }
            if (++word * 64 >= high) return;
            left = bits[word];
        }
    }

    template <class Look>
    void walkDown(size_t before, Look look) const {
        if (before > high) before = high;
        if (before <= low) return;
        size_t last = before - 1, word = last / 64;
        uint64_t left = bits[word] & (~uint64_t(0) >> (63 - last % 64));
        for (;;) {
            while (left != 0) {
                int top = 63 - __builtin_clzll(left);
                size_t at = word * 64 + size_t(top);
                if (at < low || !look(at)) return;
                left &= ~(uint64_t(1) << top);
            }
            if (word == 0 || word * 64 <= low) return;
            left = bits[--word];
        }
    }

    bool isSet(size_t index) const { return bits[index / 64] >> (index % 64) & 1; }

private:
    std::vector<uint64_t> bits;
    size_t end;
    size_t low = 0, high = 0;
};
