// The cheapest CGI program there is: a header and one line. The load benchmark starts it the
// way it starts the analysis CGI program, as the baseline of what any CGI request costs.
#include <cstdio>

int main() {
  std::fputs("Content-Type: text/html\r\n\r\n<p>ok</p>\n", stdout);
  return 0;
}
