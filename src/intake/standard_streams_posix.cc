#include "intake/standard_streams.h"

// POSIX streams are byte streams already.
void prepare_standard_streams() {}
