// A reader that includes a tests' support header and a header written bare: two faults.
#include "analyzer/testing/support.h"
#include "reading_detail.h"
