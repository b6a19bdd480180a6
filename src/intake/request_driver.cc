#include "intake/request_driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command/analysis_command.h"
#include "intake/error_page.h"
#include "intake/form_body.h"
#include "intake/standard_streams.h"
#include "run/result_page.h"

int serve_request() {
  prepare_standard_streams();
  const char* method = std::getenv("REQUEST_METHOD");
  // Every output, error pages included, goes out under this single header.
  std::fputs("Content-type: text/html\n\n", page_stream());
  if (method == nullptr) fail_with_error_page(k_no_method_message);
  if (std::strcmp(method, "GET") == 0) fail_with_error_page(k_get_method_message);

  read_form_body(stdin);
  const analysis_request request = build_analysis_command();
  run_analysis(request.command, request.output_file);
  return 0;
}
