#include "command/selection_blocks.h"

#include <optional>
#include <string>

#include "intake/error_page.h"
#include "intake/form_field.h"

namespace {

struct count_item {
  const char* field;
  const char* letter;
};

constexpr count_item k_count_items[] = {
    {"count_hits", "h"}, {"count_304", "n"},   {"count_302", "r"},
    {"count_404", "f"},  {"count_500", "e"},   {"count_urls", "u"},
    {"count_hosts", "o"}, {"count_kb", "k"},   {"count_cache", "c"},
};

struct time_item {
  const char* flag;
  const char* number_field;
  const char* letter;
  const char* default_number;
};

constexpr time_item k_time_items[] = {
    {"time_seconds", "seconds_num", "s", "5"},
    {"time_minutes", "minutes_num", "m", "5"},
    {"time_hours", "hours_num", "h", "24"},
};

struct list_item {
  const char* flag;
  const char* type_flag;
  const char* more_field;
  const char* only_field;
  const char* letter;
};

constexpr list_item k_list_items[] = {
    {"list_urls", "list_utype", "list_umore", "list_uonly", "c"},
    {"list_hosts", "list_htype", "list_hmore", "list_honly", "h"},
};

constexpr char k_default_list_length[] = "5";

bool flag_is_on(const char* field) { return read_flag_field(field, 0) != 0; }

// Appends the digits of a number field, or `default_number` when it is
// absent; stops the request when it holds anything else.
void append_number_field(analysis_command* command, const char* field,
                         const char* default_number) {
  const std::optional<std::string> value = form_value(field);
  if (!is_all_digits(value)) fail_with_error_page(k_not_a_number_message);
  append_text(command, value ? std::string_view(*value) : default_number);
}

void append_block_end(analysis_command* command, bool chosen) {
  append_text(command, chosen ? " " : "z ");
}

}  // namespace

void append_counts_block(analysis_command* command) {
  if (!flag_is_on("count_items")) {
    append_text(command, "-c z ");
    return;
  }
  append_text(command, "-c ");
  bool chosen = false;
  for (const count_item& item : k_count_items) {
    if (!flag_is_on(item.field)) continue;
    chosen = true;
    append_text(command, item.letter);
  }
  append_block_end(command, chosen);
}

void append_time_block(analysis_command* command) {
  if (!flag_is_on("time_stats")) {
    append_text(command, "-t z ");
    return;
  }
  append_text(command, "-t ");
  bool chosen = false;
  for (const time_item& item : k_time_items) {
    if (!flag_is_on(item.flag)) continue;
    chosen = true;
    append_text(command, item.letter);
    append_number_field(command, item.number_field, item.default_number);
  }
  append_block_end(command, chosen);
}

void append_list_block(analysis_command* command) {
  if (!flag_is_on("list_items")) {
    append_text(command, "-l z ");
    return;
  }
  append_text(command, "-l ");
  bool chosen = false;
  for (const list_item& item : k_list_items) {
    if (!flag_is_on(item.flag)) continue;
    chosen = true;
    append_text(command, item.letter);
    if (flag_is_on(item.type_flag)) {
      append_text(command, "+");
      append_number_field(command, item.more_field, k_default_list_length);
    } else {
      append_number_field(command, item.only_field, k_default_list_length);
    }
  }
  append_block_end(command, chosen);
}
