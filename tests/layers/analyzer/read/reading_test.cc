// A test may include from any folder: no fault.
#include "analyzer/read/reading.h"
#include "analyzer/testing/support.h"
