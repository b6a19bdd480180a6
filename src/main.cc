// analysis.cgi: runs the log analyzer for one posted analysis form.
#include "intake/request_driver.h"

// Command-line arguments are ignored: the request is the whole input.
int main() { return serve_request(); }
