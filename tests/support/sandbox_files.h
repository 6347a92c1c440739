/* File helpers for the unit and end-to-end tests that run inside the
 * simulated host: reading and writing its files (scenario files, stores,
 * parameter files), the stand-ins' trace, and the password's trace tag. */
#ifndef TARN_SANDBOX_FILES_H
#define TARN_SANDBOX_FILES_H

#include <sys/types.h>

#include <cstdint>

#include <string>
#include <vector>

#include "scenario_paths.h"

#define SANDBOX_TRACE SIM_TRACE

/* The whole file; "" and *ok false when it cannot be read. */
std::string sandbox_readFile(const std::string &path, bool *ok = nullptr);
/* Replaces the file's content, creating missing folders (0755). */
bool sandbox_writeFile(const std::string &path, const std::string &bytes, mode_t mode = 0644);
/* Whether the path exists (without following a final symbolic link). */
bool sandbox_exists(const std::string &path);
/* The trace's lines without their line ends; none when there is no trace. */
std::vector<std::string> sandbox_traceLines(void);
/* Where the trace ends now (its size in bytes): later lines start there. */
std::uintmax_t sandbox_traceEnd(void);
/* The trace's lines from byte offset start on. */
std::vector<std::string> sandbox_traceFrom(std::uintmax_t start);

/* Whether this process runs in the simulated host, whose first process is
 * siminit: only there may a test change /etc, /usr and /var. */
bool sandbox_inside(void);
/* Runs a command through the shell; its status as system() gives it. */
int sandbox_sh(const std::string &command);
/* What a shell command wrote on its standard output. */
std::string sandbox_shellOutput(const std::string &command);
/* Holds the store folder's lock as a writer does, so that every reader of
 * the store waits; the descriptor that holds it (closing it lets them go
 * on), or -1. */
int sandbox_lockStore(void);
/* Waits until process pid waits for the store's lock behind the one that
 * sandbox_lockStore holds, as /proc/locks shows it; false when it does not
 * within 20 seconds. */
bool sandbox_waitForStoreWaiter(pid_t pid);
/* The trace's stand-in for a password: "pw:" and the first 12 hex digits of
 * its SHA-256, computed by sha256sum, apart from the stand-ins' own code. */
std::string sandbox_pwTag(const std::string &password);

#endif
