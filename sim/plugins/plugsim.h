/* What the stand-in plug-ins share: the start of every entry call (trace line,
 * helper calls, scripted result), the trace writer, the password digest and
 * small file helpers. Compiled into each library and hidden from its host. */
#ifndef SIM_PLUGSIM_H
#define SIM_PLUGSIM_H

#include <stddef.h>

#include <string>

/* The entries are the only names a stand-in library exports. */
#pragma GCC visibility push(default)
#include "confstore.h"
#include "tarnplugin.h"
#pragma GCC visibility pop

#include "simpaths.h"

/* The modes that the tool passes (its CfgMode values). */
#define SIM_INSTALL 1
#define SIM_UNINSTALL 2
#define SIM_UPGRADE 3

/* ---- trace.cc: trace lines ---- */
/* Append one argument to a trace line, with the separating blank. */
void sim_argInt(std::string *line, int value);
void sim_argText(std::string *line, const char *text);
void sim_argPassword(std::string *line, const char *password);
/* Appends line and a newline to the trace in one write; 0 on success. */
int sim_trace(const std::string &line);

/* ---- sha256.cc: password digest ---- */
void sim_sha256(const void *data, size_t len, unsigned char digest[32]);
/* "pw:" and the first 12 hex digits of the digest, or "pw:NULL". */
std::string sim_passwordTag(const char *password);

/* ---- scenario.cc: scripted results, call counters, file helpers ---- */
/* Counts this call of entry (across processes) and looks up its scripted
 * result. Returns 1 with *result set when the scenario has a line for it. */
int sim_scriptedResult(const char *entry, int *result);
/* Starts an entry call: writes its trace line, runs the helper calls that
 * the scenario asks for, then looks up the scripted result. Returns 1 with
 * *result set when the entry must return *result at once. A scripted 0 for
 * an entry that does work returns 0 here, so that the work is done. */
int sim_beginCall(const char *entry, const std::string &traceLine, int *result);
/* What every install entry starts with: its trace line begun with the entry's
 * name, the mode, the tree, the admin and the password's tag; the entry then
 * appends its own arguments. */
std::string sim_installLine(const char *entry, int mode, const char *treeName,
                            const char *adminName, const char *password);
/* ... and ends its start with: the scan of the processes for the password,
 * then sim_beginCall with the finished line. */
int sim_beginInstall(const char *entry, const std::string &traceLine, const char *password,
                     int *result);
/* The same for a probe: any scripted value, 0 included, is the answer. */
int sim_beginProbe(const char *entry, int *answer);
/* A check that takes the mode: traced, scripted, else passed (0). */
int sim_checkEntry(const char *entry, int mode);
/* A probe that answers from the store: traced, scripted, else 1 while key
 * has a value there (0 when the store cannot be loaded). */
int sim_probeKey(const char *entry, const char *key);
/* Creates path and its missing parents with mode; 0 when it is a directory
 * afterwards. */
int sim_makeDirs(const char *path, unsigned mode);
/* True when text is set and not empty. */
int sim_hasText(const char *text);
/* Reads key from the loaded store; empty when it has no value. */
std::string sim_getParam(const char *key);

/* ---- hostcalls.cc: calls into the tool's helpers ---- */
/* Runs the helper calls listed in /etc/tarnsim/calls-helper/<entry>. */
void sim_callHelpers(const char *entry);

/* ---- procscan.cc: the password in other processes ---- */
/* With the scenario's scan flag, traces "scan-processes ENTRY SEEN HOLDING":
 * how many processes were looked at and how many show password in their
 * command line or environment. */
void sim_scanProcesses(const char *entry, const char *password);

#endif
