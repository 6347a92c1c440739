/* File helpers for tests that run inside the simulated host: reading and
 * writing its files (scenario files, stores, parameter files) and reading
 * the stand-ins' trace. */
#ifndef TARN_SANDBOX_FILES_H
#define TARN_SANDBOX_FILES_H

#include <sys/types.h>

#include <string>
#include <vector>

#define SANDBOX_TRACE "/var/log/tarnsim/trace"

/* The whole file; "" and *ok false when it cannot be read. */
std::string sandbox_readFile(const std::string &path, bool *ok = nullptr);
/* Replaces the file's content, creating missing folders (0755). */
bool sandbox_writeFile(const std::string &path, const std::string &bytes, mode_t mode = 0644);
/* Whether the path exists (without following a final symbolic link). */
bool sandbox_exists(const std::string &path);
/* The trace's lines without their line ends; none when there is no trace. */
std::vector<std::string> sandbox_traceLines(void);

#endif
