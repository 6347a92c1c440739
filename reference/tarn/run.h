/* Runs the OpenLDAP programs without a shell. A secret (a password or a
 * replication token) reaches the program through a pipe on descriptor 3,
 * which it reads as the file /dev/fd/3: never on its command line, never in
 * a file. */
#ifndef REF_RUN_H
#define REF_RUN_H

#include <string>
#include <vector>

/* The descriptor on which a program finds the secret, and its file name. */
#define REF_SECRET_FD 3
#define REF_SECRET_FILE "/dev/fd/3"

/* Runs argv[0] (a full path) with argv, input on its standard input and,
 * when secret is not null, the secret on REF_SECRET_FD. Its standard output
 * goes to *out, its error output to *err (either may be null: discarded).
 * Returns the exit status, 128 + the signal when it was killed, -1 when it
 * could not be started. */
int ref_run(const std::vector<std::string> &argv, const std::string &input, const char *secret,
            std::string *out, std::string *err);

/* Overwrites a string's characters before it is freed. */
void ref_wipe(std::string *text);

/* Waits ms milliseconds without the sleep calls (poll with no descriptor). */
void ref_pause(int ms);

/* Milliseconds of a monotonic clock. */
long long ref_nowMs(void);

#endif
