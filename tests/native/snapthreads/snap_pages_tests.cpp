// The page toucher: what the calling thread writes into the room while the
// workers touch it survives, and the memory filled later is touched too,
// whatever the thread count.
#include <gtest/gtest.h>

#include <vector>

#include "snappages.h"
#include "snapthreads.h"

namespace {

TEST(PageToucherTest, FillingKeepsWhatIsWrittenAndLaterMemoryIsTouched) {
    SnapThreading saved = snapThreading();
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        snapThreading().threads = threads;
        snapThreading().minimumItems = 0;
        const size_t count = 100003;  // not a whole number of chunks
        SnapPoints room(count);
        std::vector<char> later(300001, 'x');
        std::vector<char> untouched(later);
        {
            SnapWorkers workers(count);
            PageToucher toucher(room, {{later.data(), later.size()}});
            for (size_t i = 0; i < count; i++) {
                toucher.ready(i);
                room[i] = SnapPoint{float(i), 1, 2, int(i)};
            }
        }
        for (size_t i = 0; i < count; i++)
            ASSERT_EQ(room[i].index, int(i)) << "point " << i << " on " << threads << " threads";
        // Touching writes a zero at the start of each page.
        for (size_t at = 0; at < later.size(); at++) {
            char expected = threads > 1 && at % 4096 == 0 ? 0 : 'x';
            ASSERT_EQ(later[at], expected)
                << "byte " << at << " of the later memory, " << threads << " threads";
        }
    }
    snapThreading() = saved;
}

}  // namespace
