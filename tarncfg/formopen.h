/* Where the form is written and read back, and the take-up of the last
 * one. */
#ifndef TARN_TARNCFG_FORMOPEN_H
#define TARN_TARNCFG_FORMOPEN_H

#include "tarncfg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the form into the parameter file and sets *path to the path that
 * holds it. Returns 0, or -1 after printing why. A form that cannot be
 * written whole counts as a file that could not be opened. */
int cfg_writeForm(int retry, int mode, int mask, const char **path);
/* Reads a stream line by line into the slots (a line longer than the line
 * buffer arrives in pieces). Returns how many lines stored a value. */
int cfg_readFormStream(FILE *fp, int mask);
/* Reads the regular file at path line by line into the slots: 0, or -1
 * when it cannot be opened. */
int cfg_readFormFile(const char *path, int mask);
/* A first collection's take-up of the last form: reads /etc/tarncfg.inp into
 * the slots when it is a regular file that opens for reading and writing.
 * Returns 1 when it was read, else 0. */
int cfg_takeUpEarlierForm(int mask);

#ifdef __cplusplus
}
#endif

#endif
