// The page toucher: what the calling thread writes into the room while the
// workers touch it survives, and nothing outside the memory it is given is
// ever written, whatever the thread count.
#include <gtest/gtest.h>

#include <vector>

#include "snappages.h"
#include "snapthreads.h"

namespace {

TEST(PageToucherTest, FillingKeepsWhatIsWrittenAndNothingOutsideIsTouched) {
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        SnapThreading settings;
        settings.threads = threads;
        settings.minimumItems = 0;
        const size_t count = 100003;  // not a whole number of chunks
        SnapPoints room(count);
        // The later memory lies inside a larger buffer, odd bytes from its ends.
        const size_t guard = 5003, laterBytes = 300001;
        std::vector<char> buffer(guard + laterBytes + guard, 'x');
        {
            SnapWorkers workers(count, settings);
            PageToucher toucher(SnapParallel(workers), room, {{buffer.data() + guard, laterBytes}});
            for (size_t i = 0; i < count; i++) {
                toucher.ready(i);
                room[i] = SnapPoint{float(i), 1, 2, int(i)};
            }
        }
        for (size_t i = 0; i < count; i++)
            ASSERT_EQ(room[i].index, int(i)) << "point " << i << " on " << threads << " threads";
        for (size_t at = 0; at < buffer.size(); at++) {
            if (at == guard) at += laterBytes;
            ASSERT_EQ(buffer[at], 'x')
                << "byte " << at << " beside the later memory, " << threads << " threads";
        }
    }
}

}  // namespace
