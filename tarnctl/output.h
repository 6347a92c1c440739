/* What tarnctl prints beyond each command's own answer: the usage text and
 * the JSON object of an answer. */
#ifndef TARN_TARNCTL_OUTPUT_H
#define TARN_TARNCTL_OUTPUT_H

#include <nlohmann/json.hpp>

/* Prints the short usage on stderr after a reason and returns CTL_EXIT_USAGE. */
int ctl_usageError(void);
/* Prints the usage and the description of the commands and options on
 * stdout (--help) and returns 0. */
int ctl_help(void);
/* Writes one JSON object on one line to stdout, with a final newline; text
 * that is not valid UTF-8 is replaced, never passed on. */
void ctl_printJson(const nlohmann::ordered_json &object);

#endif
