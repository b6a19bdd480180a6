#include "analyzer/app/app.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "analyzer/formats/log_formats.h"
#include "analyzer/options/options.h"
#include "analyzer/platform/directory.h"
#include "analyzer/platform/platform.h"
#include "analyzer/platform/process_usage.h"
#include "analyzer/read/log_reader.h"
#include "analyzer/read/log_set.h"
#include "analyzer/read/log_set_reader.h"
#include "analyzer/read/name_pattern.h"
#include "analyzer/read/read_guard.h"
#include "analyzer/report/escape.h"
#include "analyzer/report/report.h"
#include "analyzer/site/output_file.h"
#include "analyzer/site/run_slots.h"
#include "analyzer/site/site_limits.h"

namespace {

// Writes `text` to `f` as it is, or, in a CGI page, escaped inside `open`..`close`. Returns
// false when the text could not be written (a reader that went away, a full disk).
bool write_out(const run_environment& env, std::FILE* f, const std::string& text, const char* open,
               const char* close) {
  bool ok;
  if (env.cgi) {
    std::string fixed = open;
    append_html_escaped_lines(&fixed, text);
    fixed += close;
    ok = std::fwrite(fixed.data(), 1, fixed.size(), f) == fixed.size();
  } else {
    ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  }
  return std::fflush(f) == 0 && ok && !std::ferror(f);
}

// Writes a one-line message: as display text with its line end (a name's control bytes must
// not act on a terminal), or, in a CGI page, as a paragraph.
bool write_line(const run_environment& env, std::FILE* f, const std::string& line,
                const char* paragraph) {
  if (!env.cgi) {
    std::string shown;
    append_display_text(&shown, line);
    return write_out(env, f, shown + "\n", "", "");
  }
  return write_out(env, f, line, paragraph, "</p>\n");
}

bool write_raw(std::FILE* f, const std::string& text) {
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fflush(f) == 0 && ok && !std::ferror(f);
}

int fail(const run_environment& env, int status, const std::string& message) {
  std::fflush(env.out);  // keep the order of report and message in a joined stream
  write_line(env, env.err, "analyze: " + message, "<p class=\"analyze-error\">");
  return status;
}

// A message that is no failure: the run goes on.
void note(const run_environment& env, const std::string& message) {
  std::fflush(env.out);
  write_line(env, env.err, "analyze: " + message, "<p class=\"analyze-note\">");
}

int usage_error(const run_environment& env, const std::string& message) {
  return fail(env, k_exit_usage, message + " (try 'analyze --help')");
}

// A progress line on a terminal, once a run has taken more than a moment.
struct progress_meter {
  std::FILE* err;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last{};
  bool shown = false;

  void update(uint64_t done, uint64_t total) {
    const auto now = std::chrono::steady_clock::now();
    if (now - start < std::chrono::seconds(1) || now - last < std::chrono::milliseconds(250))
      return;
    last = now;
    shown = true;
    if (total > 0) {
      std::fprintf(err, "\ranalyze: %3.0f%% of %.1f MB",
                   100.0 * static_cast<double>(done) / static_cast<double>(total),
                   static_cast<double>(total) / 1e6);
    } else {
      std::fprintf(err, "\ranalyze: %.1f MB", static_cast<double>(done) / 1e6);
    }
    std::fflush(err);
  }
  void finish() {
    if (shown) std::fprintf(err, "\r%40s\r", "");
  }
};

// The kind of report `options` ask for, for the name it must have.
report_kind kind_of_report(const analyze_options& options) {
  if (options.json) return report_kind::json;
  return options.html ? report_kind::html : report_kind::text;
}

// Opens the place the report goes to: under the policy inside the reports folder, with no
// link on the way, and a name that fits the report; otherwise where the name says. Returns
// k_exit_ok, or the exit status of the failure with its reason in *error.
int open_report_place(const site_policy& policy, const analyze_options& options,
                      output_place* place, std::string* error) {
  if (!policy.confined)
    return open_output_place(options.output, place, error) ? k_exit_ok : k_exit_output;
  std::vector<std::string> below;
  if (!check_report_name(options.output, kind_of_report(options), policy.windows_names, error) ||
      !locate_report(policy, options.output, &below, error))
    return k_exit_refused;
  open_folder folder;
  if (!open_folder_path(*policy.reports_dir, &folder, error)) {
    *error = "the reports folder " + *policy.reports_dir + ": " + *error;
    return k_exit_output;
  }
  for (size_t i = 0; i + 1 < below.size(); ++i) {
    open_folder inner;
    const bool opened = open_folder_in(folder, below[i], &inner, error);
    close_folder(&folder);
    if (!opened) return k_exit_output;
    folder = inner;
  }
  place->folder = folder;
  place->name = below.back();
  return k_exit_ok;
}

}  // namespace

int run_analyze(const std::vector<std::string>& args, const run_environment& env) {
  const auto started = std::chrono::steady_clock::now();
  analyze_options options;
  std::string error;
  if (!parse_options(args, &options, &error)) return usage_error(env, error);
  // Under a web server, who runs the analyzer and who posted the form come first.
  const site_policy policy = read_process_site_policy(env.cgi, env.variable);
  if (!check_account(policy, &error)) return fail(env, k_exit_superuser, error);
  if (!check_request_origin(policy, &error)) return fail(env, k_exit_cross_site, error);
  if (options.help) {
    write_out(env, env.out, usage_text(), "<pre>", "</pre>\n");
    return k_exit_ok;
  }
  if (options.version) {
    write_line(env, env.out, "analyze " + std::string(k_analyze_version), "<p>");
    return k_exit_ok;
  }

  // The logs: every -i, its pattern expanded. Under the policy a pattern is taken in the first
  // logs folder when relative, its folder is listed only inside the logs folders, and every
  // file it matches is checked as it is opened, as a plain name is.
  // The names matched are shown as the form gave them: the folder of the pattern as given,
  // not the logs folder it was joined to, which is the site's business.
  std::vector<std::string> inputs = options.inputs;
  std::vector<std::pair<std::string, std::string>> folders_as_given;  // (joined, as given)
  for (std::string& input : inputs) {
    if (!policy.confined || !has_wildcards(input)) continue;
    std::string located;
    if (!locate_log(policy, input, &located, &error))
      return fail(env, k_exit_refused, input + ": " + error);
    const std::string joined = located.substr(0, last_component_start(located));
    const std::string given = input.substr(0, last_component_start(input));
    if (!joined.empty() && joined != given) folders_as_given.emplace_back(joined, given);
    input = located;
  }
  const auto as_given = [&](std::string text) {
    for (const auto& [joined, given] : folders_as_given) {
      for (size_t at = text.find(joined); at != std::string::npos;
           at = text.find(joined, at + given.size()))
        text.replace(at, joined.size(), given);
    }
    return text;
  };
  log_names logs;
  const folder_check may_list = [&](const std::string& dir, std::string* why) {
    return may_list_log_folder(policy, dir, why);
  };
  if (!expand_log_names(inputs, may_list, &logs, &error))
    return fail(env, logs.refused ? k_exit_refused : k_exit_log, as_given(error));
  bool refused = false;
  const auto open_log = [&](const std::string& name, log_file* file, std::string* why) {
    bool refused_here = false;
    const bool opened = open_permitted_log(policy, name, file, &refused_here, why);
    if (refused_here) refused = true;
    return opened;
  };

  output_place place;
  if (options.has_output) {
    const int status = open_report_place(policy, options, &place, &error);
    if (status != k_exit_ok) return fail(env, status, options.output + ": " + error);
    const std::string output_path =
        policy.confined ? place.folder.path + "/" + place.name : options.output;
    for (const std::string& name : logs.files) {
      std::string log_path = name;
      if (policy.confined) locate_log(policy, name, &log_path, &error);
      if (is_same_file(output_path, log_path)) {
        close_output_place(&place);
        return usage_error(env, options.output + ": the output file is the log file itself");
      }
    }
  }
  // Each log is opened once, here: the handle the policy allowed is the one read. They stay
  // open until the read has ended, and are closed on every path.
  set_log_files log_files;
  for (const std::string& name : logs.files) {
    // Fail early, before a long read, when a log cannot even be opened (or may not be).
    log_file probe;
    if (!open_log(name, &probe, &error)) {
      close_output_place(&place);
      return fail(env, refused ? k_exit_refused : k_exit_log, as_given(name + ": " + error));
    }
    log_files.add(name, probe);
  }
  for (const std::string& skipped : logs.skipped) note(env, as_given(skipped));
  output_file output;
  if (options.has_output) {
    // Fail early, before a long read, when the output cannot be written: try the temporary
    // file now. It is made again for the report, so that a run that is killed leaves nothing
    // behind.
    if (!may_replace(place, k_report_marker, &error) || !open_output(place, &output, &error)) {
      close_output_place(&place);
      return fail(env, k_exit_output, options.output + ": " + error);
    }
    abandon_output(&output);
  }

  // The site's limits come after every check that refuses a request at once, so that a
  // refused request never waits for a run slot.
  site_limits limits;
  const unsigned cores = usable_cores();
  if (!read_site_limits(env.variable, env.cgi, cores, &limits, &error)) {
    close_output_place(&place);
    return fail(env, k_exit_usage, error);
  }
  options.max_list_rows = limits.max_list_rows;
  // Held until the process ends, however it ends.
  run_slot slot;
  if (limits.max_runs > 0) {
    const slot_outcome outcome =
        take_run_slot(limits.run_slots_dir, limits.max_runs,
                      std::chrono::seconds(limits.run_wait_seconds), &slot, &error);
    if (outcome != slot_outcome::taken) {
      close_output_place(&place);
      if (outcome == slot_outcome::busy) return fail(env, k_exit_busy, k_busy_message);
      return fail(env, k_exit_limit, error);
    }
  }

  unsigned threads = options.threads != 0 ? options.threads : limits.threads;
  // By default one thread per core, up to 16: each thread holds a read buffer and tables of
  // its own (about 10 MB on a busy site's log), and beyond 16 threads reading a log from the
  // page cache gains little.
  if (threads == 0) threads = std::clamp(cores, 1u, 16u);
  progress_meter meter{env.err};
  progress_function progress;
  if (env.err_is_terminal && !env.cgi)
    progress = [&](uint64_t done, uint64_t total) { meter.update(done, total); };

  log_set_reading set;
  std::string failed;
  read_guard guard;
  guard.max_table_bytes = limits.max_memory_bytes;
  guard.max_cpu_seconds = limits.max_cpu_seconds;
  read_plan plan;
  plan.options = &options;
  plan.threads = threads;
  plan.progress = progress;
  plan.guard = &guard;
  const bool read_ok = read_log_set(log_files.logs(), plan, &set, &failed, &error);
  log_files.close();
  meter.finish();
  if (!read_ok) {
    close_output_place(&place);
    return fail(env,
                guard.stop.load() != 0 ? k_exit_limit
                : refused              ? k_exit_refused
                                       : k_exit_log,
                as_given(failed + ": " + error));
  }
  log_reading& reading = set.merged;
  if (!any_line_readable(reading.tally)) {
    // A report of zeros would pass for a quiet site: say that the log was not understood.
    abandon_output(&output);
    release_log_reading(&reading);
    return fail(env, k_exit_log,
                options.input + ": " + std::string(k_no_readable_line) + readable_formats_text());
  }
  report_data report = build_report(options, reading);
  for (const log_set_file& file : set.files) report.files.push_back(as_given(file.name));
  std::string text;
  if (options.json)
    text = write_json_report(options, report);
  else if (options.html)
    text = write_html_report(options, report, options.has_output);
  else
    text = write_text_report(options, report);
  release_log_reading(&reading);
  if (limits.max_report_bytes != 0 && text.size() > limits.max_report_bytes) {
    close_output_place(&place);
    const uint64_t mb = 1024 * 1024;
    return fail(env, k_exit_limit,
                (options.has_output ? options.output : std::string("standard output")) +
                    ": the report would hold " + std::to_string((text.size() + mb - 1) / mb) +
                    " MB, more than this site allows (" +
                    std::to_string(limits.max_report_bytes / mb) +
                    " MB, ANALYZE_MAX_REPORT_MB); nothing written");
  }
  if (guard.max_cpu_seconds != 0 &&
      process_cpu_seconds() > static_cast<double>(guard.max_cpu_seconds)) {
    close_output_place(&place);
    guard.stop = static_cast<int>(guard_stop::cpu);
    return fail(env, k_exit_limit, options.input + ": " + read_guard_message(guard, log_tally{}));
  }

  if (!options.has_output) {
    close_output_place(&place);
    // An HTML report is written as it is: its log text is escaped already. Text and JSON
    // reports land in a CGI page as text, escaped inside <pre>.
    const bool written = env.cgi && !options.html
                             ? write_out(env, env.out, text, "<pre>", "</pre>\n")
                             : write_raw(env.out, text);
    if (!written)
      return fail(env, k_exit_output,
                  std::string("standard output: cannot write: ") + std::strerror(errno));
    return k_exit_ok;
  }
  // The file was checked before the read; it is checked again as the report is put in place.
  const bool committed =
      open_output(place, &output, &error) && commit_output(&output, text, k_report_marker, &error);
  close_output_place(&place);
  if (!committed) return fail(env, k_exit_output, options.output + ": " + error);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  char took[64];
  std::snprintf(took, sizeof took, "%.2f s", seconds);
  std::string line = "analyze: " + options.input;
  if (set.files.size() > 1) line += " (" + std::to_string(set.files.size()) + " files)";
  line += ": " + std::to_string(report.requests) + " requests";
  if (report.unreadable > 0) line += ", " + std::to_string(report.unreadable) + " unreadable lines";
  line += ", analysed in " + std::string(took) + "; report written to " + options.output;
  // The report is in place; a reader that went away before this line is no failure of it.
  write_line(env, env.out, line, "<p>");
  return k_exit_ok;
}
