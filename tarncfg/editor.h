/* The editor dialogue of the collection. */
#ifndef TARN_TARNCFG_EDITOR_H
#define TARN_TARNCFG_EDITOR_H

#include "tarncfg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sets TERM when it is unset or empty, chooses the editor into editor (size
 * bytes) and asks the first question, which may end the tool. Returns 0 to
 * go on, or -1 after printing why not. */
int cfg_startEditorDialogue(char *editor, size_t size);
/* Runs the editor on path until it opens, asking for another editor after
 * each one that did not. Returns 0 after an edit, or -1 after printing why. */
int cfg_editFile(char *editor, size_t size, const char *path);

/* The first editor question (%s the editor command) and the one after an
 * editor that did not open (%s the default editor). */
const char *cfg_editorQuestion(void);
const char *cfg_editorNameQuestion(void);

#ifdef __cplusplus
}
#endif

#endif
