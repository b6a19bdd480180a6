// A platform header that reaches up into the read folder: a fault.
#include "analyzer/read/reading.h"
