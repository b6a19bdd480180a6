#include "intake/standard_streams.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

// The C library opens standard input in text mode, which turns CR LF into LF
// and takes a Ctrl-Z byte as the end of the input. A posted body may hold
// both (a percent-decoded value never does, but the raw bytes of a body need
// not be url-encoded properly), so a text-mode read would deliver fewer bytes
// than CONTENT_LENGTH announces, and could wait for bytes the web server
// never sends. The body is read in binary mode: every byte as it came.
//
// Standard output stays in text mode: each line feed of the page leaves as
// CR LF, the line end a Windows web server and browser expect.
void prepare_standard_streams() { _setmode(_fileno(stdin), _O_BINARY); }
