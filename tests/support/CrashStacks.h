#pragma once

namespace QuillonTest {

// When the test process receives a fatal signal (an abort, a failed check of the web engine, a
// bad memory access), its last lines of standard error and the stacks of all its threads (by
// gdb, where it is installed) are written to the standard error the process started with, before
// the signal ends the process as it would have. The application's log takes over standard error
// once it starts, so a crash's own message would otherwise stay in a log file of the test's
// temporary home. Call first thing in main().
void printStacksOnCrash();

} // namespace QuillonTest
