// Throwing when the heap is exhausted. With this toolchain a throw needs the
// heap twice over: the runtime places an exception that finds no heap in an
// emergency reserve, taken under a lock that the threads library makes on
// its first use, through the heap (failing, the lock throws, which needs the
// reserve again, until the stack overflows); and each thread's exception
// data is made on its first throw or catch, through the heap, the process
// ending when it cannot be had. The lock is made while the module loads,
// and a thread's data when it enters the command, from a small reserve of
// our own where the heap has nothing then; so a shortage met later ends in
// an ordinary exception. Not when a thread attaches: threads the host made
// before the load never do, and the engine's workers, which never throw,
// would each leave the threads library's record of them behind (it makes
// one for a thread it does not know yet, and then its own).
#pragma once

// Makes the reserve's lock and the calling thread's exception data; called
// while the module loads.
void readyThrowsForShortage();
// Makes the calling thread's exception data (at once when it is there),
// from the reserve where the heap fails.
void readyThreadForThrows();
