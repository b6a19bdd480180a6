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
#include "analyzer/read/read_plan.h"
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

// What a run holds from phase to phase. It owns what the run opens (the report's place, the
// logs), and its destructor closes them, whatever phase the run ends in.
struct run_state {
  explicit run_state(const run_environment& e) : env(e) {}
  run_state(const run_state&) = delete;
  run_state& operator=(const run_state&) = delete;
  ~run_state() {
    abandon_output(&output);
    close_output_place(&place);
  }

  const run_environment& env;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  analyze_options options;
  site_policy policy;
  // The logs: every -i, its pattern expanded, and the folders of patterns as the form gave
  // them beside the logs folders they were joined to (joined, as given).
  log_names logs;
  std::vector<std::pair<std::string, std::string>> folders_as_given;
  bool refused = false;  // opening a log failed because the policy refused it
  // Each log is opened once, before the read: the handle the policy allowed is the one read.
  set_log_files log_files;
  output_place place;
  output_file output;
  site_limits limits;
  run_slot slot;  // held until the process ends, however it ends
  unsigned threads = 1;
  read_guard guard;
  log_set_reading set;
  report_data report;
  std::string text;  // the report as written

  // `text` with the logs folders that patterns were joined to shown as the form gave them.
  std::string as_given(std::string text) const {
    for (const auto& [joined, given] : folders_as_given) {
      for (size_t at = text.find(joined); at != std::string::npos;
           at = text.find(joined, at + given.size()))
        text.replace(at, joined.size(), given);
    }
    return text;
  }
};

// A phase of a run returns k_next to go on to the next, or the run's exit status.
constexpr int k_next = -1;

// The command line, then who runs the analyzer and who posted the form (under a web server
// these come first), then --help and --version.
int start_run(const std::vector<std::string>& args, run_state* run) {
  const run_environment& env = run->env;
  std::string error;
  if (!parse_options(args, &run->options, &error)) return usage_error(env, error);
  run->policy = read_process_site_policy(env.cgi, env.variable);
  if (!check_account(run->policy, &error)) return fail(env, k_exit_superuser, error);
  if (!check_request_origin(run->policy, &error)) return fail(env, k_exit_cross_site, error);
  if (run->options.help) {
    write_out(env, env.out, usage_text(), "<pre>", "</pre>\n");
    return k_exit_ok;
  }
  if (run->options.version) {
    write_line(env, env.out, "analyze " + std::string(k_analyze_version), "<p>");
    return k_exit_ok;
  }
  return k_next;
}

// The logs: every -i, its pattern expanded. Under the policy a pattern is taken in the first
// logs folder when relative, its folder is listed only inside the logs folders, and every
// file it matches is checked as it is opened, as a plain name is.
// The names matched are shown as the form gave them: the folder of the pattern as given,
// not the logs folder it was joined to, which is the site's business.
int resolve_inputs(run_state* run) {
  const site_policy& policy = run->policy;
  std::string error;
  std::vector<std::string> inputs = run->options.inputs;
  for (std::string& input : inputs) {
    if (!policy.confined || !has_wildcards(input)) continue;
    std::string located;
    if (!locate_log(policy, input, &located, &error))
      return fail(run->env, k_exit_refused, input + ": " + error);
    const std::string joined = located.substr(0, last_component_start(located));
    const std::string given = input.substr(0, last_component_start(input));
    if (!joined.empty() && joined != given) run->folders_as_given.emplace_back(joined, given);
    input = located;
  }
  const folder_check may_list = [&](const std::string& dir, std::string* why) {
    return may_list_log_folder(policy, dir, why);
  };
  if (!expand_log_names(inputs, may_list, &run->logs, &error))
    return fail(run->env, run->logs.refused ? k_exit_refused : k_exit_log, run->as_given(error));
  return k_next;
}

// Opens log `name` as the policy allows; a refusal is remembered for the exit status.
bool open_run_log(run_state* run, const std::string& name, log_file* file, std::string* error) {
  bool refused_here = false;
  const bool opened = open_permitted_log(run->policy, name, file, &refused_here, error);
  if (refused_here) run->refused = true;
  return opened;
}

// The place of the report, when there is one, and never a log of the run.
int open_report(run_state* run) {
  const analyze_options& options = run->options;
  if (!options.has_output) return k_next;
  std::string error;
  const int status = open_report_place(run->policy, options, &run->place, &error);
  if (status != k_exit_ok) return fail(run->env, status, options.output + ": " + error);
  const std::string output_path =
      run->policy.confined ? run->place.folder.path + "/" + run->place.name : options.output;
  for (const std::string& name : run->logs.files) {
    std::string log_path = name;
    if (run->policy.confined) locate_log(run->policy, name, &log_path, &error);
    if (is_same_file(output_path, log_path))
      return usage_error(run->env, options.output + ": the output file is the log file itself");
  }
  return k_next;
}

// Opens every log, in the order named, and fails early, before a long read, when one cannot
// be opened (or may not be), or the report cannot be written: the temporary file is tried
// now, and made again for the report, so that a run that is killed leaves nothing behind.
int open_logs_and_check_report(run_state* run) {
  std::string error;
  for (const std::string& name : run->logs.files) {
    log_file file;
    if (!open_run_log(run, name, &file, &error))
      return fail(run->env, run->refused ? k_exit_refused : k_exit_log,
                  run->as_given(name + ": " + error));
    run->log_files.add(name, file);
  }
  for (const std::string& skipped : run->logs.skipped) note(run->env, run->as_given(skipped));
  if (run->options.has_output) {
    if (!may_replace(run->place, k_report_marker, &error) ||
        !open_output(run->place, &run->output, &error))
      return fail(run->env, k_exit_output, run->options.output + ": " + error);
    abandon_output(&run->output);
  }
  return k_next;
}

// The site's limits and a run slot. They come after every check that refuses a request at
// once, so that a refused request never waits for a run slot.
int take_limits(run_state* run) {
  std::string error;
  const unsigned cores = usable_cores();
  if (!read_site_limits(run->env.variable, run->env.cgi, cores, &run->limits, &error))
    return fail(run->env, k_exit_usage, error);
  const site_limits& limits = run->limits;
  run->options.max_list_rows = limits.max_list_rows;
  if (limits.max_runs > 0) {
    const slot_outcome outcome =
        take_run_slot(limits.run_slots_dir, limits.max_runs,
                      std::chrono::seconds(limits.run_wait_seconds), &run->slot, &error);
    if (outcome == slot_outcome::busy) return fail(run->env, k_exit_busy, k_busy_message);
    if (outcome != slot_outcome::taken) return fail(run->env, k_exit_limit, error);
  }
  run->threads = run->options.threads != 0 ? run->options.threads : limits.threads;
  // By default one thread per core, up to 16: each thread holds a read buffer and tables of
  // its own (about 10 MB on a busy site's log), and beyond 16 threads reading a log from the
  // page cache gains little.
  if (run->threads == 0) run->threads = std::clamp(cores, 1u, 16u);
  run->guard.max_table_bytes = limits.max_memory_bytes;
  run->guard.max_cpu_seconds = limits.max_cpu_seconds;
  return k_next;
}

// Reads the logs into one tally, with progress on a terminal.
int read_logs(run_state* run) {
  const run_environment& env = run->env;
  progress_meter meter{env.err};
  progress_function progress;
  if (env.err_is_terminal && !env.cgi)
    progress = [&](uint64_t done, uint64_t total) { meter.update(done, total); };
  read_plan plan;
  plan.options = &run->options;
  plan.threads = run->threads;
  plan.progress = progress;
  plan.guard = &run->guard;
  std::string failed, error;
  const bool read_ok = read_log_set(run->log_files.logs(), plan, &run->set, &failed, &error);
  run->log_files.close();
  meter.finish();
  if (!read_ok)
    return fail(env,
                run->guard.stop.load() != 0 ? k_exit_limit
                : run->refused              ? k_exit_refused
                                            : k_exit_log,
                run->as_given(failed + ": " + error));
  if (!any_line_readable(run->set.merged.tally)) {
    // A report of zeros would pass for a quiet site: say that the log was not understood.
    release_log_reading(&run->set.merged);
    return fail(
        env, k_exit_log,
        run->options.input + ": " + std::string(k_no_readable_line) + readable_formats_text());
  }
  return k_next;
}

// The report's figures, then its text, within the site's limits on its size and on the
// processor time of the run.
int render_report(run_state* run) {
  const analyze_options& options = run->options;
  log_reading& reading = run->set.merged;
  run->report = build_report(options, reading);
  for (const log_set_file& file : run->set.files)
    run->report.files.push_back(run->as_given(file.name));
  if (options.json)
    run->text = write_json_report(options, run->report);
  else if (options.html)
    run->text = write_html_report(options, run->report, options.has_output);
  else
    run->text = write_text_report(options, run->report);
  release_log_reading(&reading);
  const site_limits& limits = run->limits;
  if (limits.max_report_bytes != 0 && run->text.size() > limits.max_report_bytes) {
    const uint64_t mb = 1024 * 1024;
    return fail(run->env, k_exit_limit,
                (options.has_output ? options.output : std::string("standard output")) +
                    ": the report would hold " + std::to_string((run->text.size() + mb - 1) / mb) +
                    " MB, more than this site allows (" +
                    std::to_string(limits.max_report_bytes / mb) +
                    " MB, ANALYZE_MAX_REPORT_MB); nothing written");
  }
  read_guard& guard = run->guard;
  if (guard.max_cpu_seconds != 0 &&
      process_cpu_seconds() > static_cast<double>(guard.max_cpu_seconds)) {
    guard.stop = static_cast<int>(guard_stop::cpu);
    return fail(run->env, k_exit_limit,
                options.input + ": " + read_guard_message(guard, log_tally{}));
  }
  return k_next;
}

// Writes the report: to standard output, or into its file with a line saying so.
int deliver_report(run_state* run) {
  const run_environment& env = run->env;
  const analyze_options& options = run->options;
  if (!options.has_output) {
    // An HTML report is written as it is: its log text is escaped already. Text and JSON
    // reports land in a CGI page as text, escaped inside <pre>.
    const bool written = env.cgi && !options.html
                             ? write_out(env, env.out, run->text, "<pre>", "</pre>\n")
                             : write_raw(env.out, run->text);
    if (!written)
      return fail(env, k_exit_output,
                  std::string("standard output: cannot write: ") + std::strerror(errno));
    return k_exit_ok;
  }
  // The file was checked before the read; it is checked again as the report is put in place.
  std::string error;
  const bool committed = open_output(run->place, &run->output, &error) &&
                         commit_output(&run->output, run->text, k_report_marker, &error);
  close_output_place(&run->place);
  if (!committed) return fail(env, k_exit_output, options.output + ": " + error);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - run->started).count();
  char took[64];
  std::snprintf(took, sizeof took, "%.2f s", seconds);
  const report_data& report = run->report;
  std::string line = "analyze: " + options.input;
  if (run->set.files.size() > 1) line += " (" + std::to_string(run->set.files.size()) + " files)";
  line += ": " + std::to_string(report.requests) + " requests";
  if (report.unreadable > 0) line += ", " + std::to_string(report.unreadable) + " unreadable lines";
  line += ", analysed in " + std::string(took) + "; report written to " + options.output;
  // The report is in place; a reader that went away before this line is no failure of it.
  write_line(env, env.out, line, "<p>");
  return k_exit_ok;
}

}  // namespace

int run_analyze(const std::vector<std::string>& args, const run_environment& env) {
  run_state run(env);
  int status = start_run(args, &run);
  for (int (*phase)(run_state*) : {resolve_inputs, open_report, open_logs_and_check_report,
                                   take_limits, read_logs, render_report, deliver_report}) {
    if (status != k_next) break;
    status = phase(&run);
  }
  return status;
}
