/* The form's file at its fixed place, replaced whole: a new private file
 * beside it, its commit, and the copy of a named file over it. */
#ifndef TARN_TARNCFG_FORMCOPY_H
#define TARN_TARNCFG_FORMCOPY_H

#include "tarncfg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creates a new private file (mode 0600) beside /etc/tarncfg.inp for its
 * next content; its path goes into name, of CFG_FORM_NEW_SIZE bytes.
 * Returns the descriptor, or -1. */
#define CFG_FORM_NEW_SIZE 128
int cfg_newForm(char *name, size_t size);
/* Syncs and closes fd and renames the new file over /etc/tarncfg.inp,
 * unless failed is set or a step fails: then the new file is removed and
 * the old entry stays. Returns 0 when the entry was replaced, else -1. */
int cfg_commitForm(int fd, const char *name, int failed);
/* Copies src over /etc/tarncfg.inp atomically (mode 0600), unless both
 * names lead to the same file. Returns 0 when copied or nothing was to do. */
int cfg_copyForm(const char *src);

/* The largest file that -f may name, far more than any form holds: the
 * start refuses a larger one, and the copy stops at it. */
#define CFG_FORM_MAX_SIZE (1024L * 1024L)
/* 1 when path leads to a file larger than CFG_FORM_MAX_SIZE, else 0. */
int cfg_formTooLarge(const char *path);

/* Fixed paths of the parameter file. */
#define CFG_FORM_PATH "/etc/tarncfg.inp"
#define CFG_FORM_TMP "/tmp/tarncfg.inp"

#ifdef __cplusplus
}
#endif

#endif
