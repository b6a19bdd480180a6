// Escaping form text for the page it is written into.
#pragma once

#include <string>
#include <string_view>

// `text` with each &, <, > and " written as its named character reference;
// every other byte unchanged.
std::string html_escape(std::string_view text);
