/* The rules over a form read back: the presence rules and the value rules,
 * with the first failure reported. */
#ifndef TARN_TARNCFG_RULES_H
#define TARN_TARNCFG_RULES_H

#include "tarncfg.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CFG_VALUES_PASS 0
#define CFG_VALUES_MISSING 1 /* a required value is missing or the tree name is bad */
#define CFG_VALUES_INVALID 2 /* a value breaks its row's rule */
/* The presence rules, then the value rules, as the collection applies them;
 * the first failure's message goes to out and its row to *failed (null
 * when all pass). */
int cfg_testValues(int mode, int mask, FILE *out, const CfgParam **failed);

/* One failing row of cfg_testEveryValue: the row, the rule's word
 * ("required", "name", "yesno", "choice") and the message the tool prints for
 * it, without its final line end. */
typedef void (*CfgValueFault)(void *ctx, const CfgParam *row, const char *rule,
                              const char *message);
/* The same rules over every row, without stopping: each failure goes to
 * fault, the presence rules' first; returns what cfg_testValues returns. */
int cfg_testEveryValue(int mode, int mask, CfgValueFault fault, void *ctx);

#ifdef __cplusplus
}
#endif

#endif
