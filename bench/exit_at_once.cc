// Stands in for the analyzer when the load benchmark measures what the CGI program itself
// costs per request: it does no work and succeeds at once.
int main() { return 0; }
