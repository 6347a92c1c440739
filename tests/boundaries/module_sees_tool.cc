/* Compiled as a file of mod_tarn is: a header of the tool beyond moduleapi.h,
 * which must not be found. */
#include "run.h"
