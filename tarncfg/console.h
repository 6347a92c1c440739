/* Terminal input and pauses that wake up on an interrupt. */
#ifndef TARN_TARNCFG_CONSOLE_H
#define TARN_TARNCFG_CONSOLE_H

#include "tarncfg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Waits until fd has input (or an end or error to report): 1. Returns 0
 * when an accepted interrupt is pending instead. A refused interrupt only
 * restarts the wait. With waitMask, the wait runs under that signal mask and
 * returns -1 when a signal interrupted it. */
int cfg_pollInput(int fd, const sigset_t *waitMask);
/* Reads one line from standard input into buf (at most size-1 bytes, the
 * newline kept if it fits). With dropRest, the rest of a longer line is read
 * and dropped. Returns the number of bytes stored, or -1 at end of input or
 * on a read error. Wakes up on an interrupt. */
int cfg_readline(char *buf, size_t size, int dropRest);
/* Sleeps for the given seconds; an interrupt ends the process at once,
 * a refused interrupt does not shorten the wait. */
void cfg_pause(unsigned seconds);

/* The answer buffer of the collection's questions. */
#define CFG_ANSWER_SIZE 6144

/* Reads one answer line into buf without its newline; the rest of a longer
 * line is dropped. Returns its length, or -1 when no line could be read. */
int cfg_readAnswer(char *buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif
