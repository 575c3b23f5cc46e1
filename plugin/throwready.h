// Throwing when the heap is exhausted. With this toolchain a throw needs the
// heap twice over: the runtime places an exception that finds no heap in an
// emergency reserve, taken under a lock that the threads library makes on
// its first use, through the heap (failing, the lock throws, which needs the
// reserve again, until the stack overflows); and each thread's exception
// data is made on its first throw or catch, through the heap, the process
// ending when it cannot be had. Both are made here while memory is there, so
// a shortage met later ends in an ordinary exception.
#pragma once

// Makes the reserve's lock and the calling thread's exception data; called
// while the module loads.
void readyThrowsForShortage();
// Makes the calling thread's exception data (at once when it is there).
void readyThreadForThrows();
