// What a tally gathers for a run's options.
#ifndef ANALYZER_OPTIONS_TALLY_CONFIG_H_
#define ANALYZER_OPTIONS_TALLY_CONFIG_H_

#include "analyzer/options/options.h"
#include "analyzer/tally/tally.h"

// Derives the config from the options (the zone is set by the reader).
tally_config make_tally_config(const analyze_options& options);

#endif  // ANALYZER_OPTIONS_TALLY_CONFIG_H_
