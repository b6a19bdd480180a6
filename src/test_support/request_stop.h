// Test support: running code that may stop the request through
// fail_with_error_page, without ending the test process.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Runs `step`. Result: the message it stopped the request with, or nullopt
// when it returned normally. The error page goes to a scratch stream.
std::optional<std::string> stop_message_of(const std::function<void()>& step);

// Replaces form_fields with the entries of a url-encoded `body`.
void set_form_body(std::string_view body);
