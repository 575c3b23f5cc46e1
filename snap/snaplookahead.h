// The loop every query walk of the snap makes: items in turn, the memory of
// the ones a little ahead asked for while the current one is worked, so that
// the memory's latency hides behind the work in between.
#pragma once

#include <cstddef>
#include <type_traits>

#include "snaptuning.h"

// Works items [begin, end) in turn: before item i, far(i + 2 * lookAhead)
// and near(i + lookAhead) for those that exist. A `work` that returns bool
// ends the walk by returning false.
template <class Far, class Near, class Work>
void walkLookingAhead(size_t begin, size_t end, Far far, Near near, Work work) {
    const size_t ahead = snapTuning::lookAhead;
    for (size_t i = begin; i < end; i++) {
        if (i + 2 * ahead < end) far(i + 2 * ahead);
        if (i + ahead < end) near(i + ahead);
        if constexpr (std::is_same_v<decltype(work(i)), bool>) {
            if (!work(i)) return;
        } else {
            work(i);
        }
    }
}
