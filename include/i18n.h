/* Message catalog access. Every message goes through _() so that xgettext
 * finds it; texts kept in tables are marked with N_() and looked up later. */
#ifndef TARN_I18N_H
#define TARN_I18N_H

#include <libintl.h>

#define _(s) gettext(s)
#define N_(s) (s)

/* Text domain of the tool's catalog. */
#define TARN_TEXTDOMAIN "install"

#endif
