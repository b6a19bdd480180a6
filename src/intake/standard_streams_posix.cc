#include "intake/standard_streams.h"

#include <csignal>

// POSIX streams are byte streams already. What needs preparing is the end of
// the page: when the browser goes away, the web server closes our standard
// output, and the next write would end the process by SIGPIPE. The request
// must still run the analyzer, which may be writing a report the user asked
// to keep, so a failed write is left to fail quietly instead. The analyzer
// gets the default disposition back when it is started.
void prepare_standard_streams() { std::signal(SIGPIPE, SIG_IGN); }
